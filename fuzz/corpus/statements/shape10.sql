Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1
Where (TABLE_NAME = 'member01') and (MAX_COUNT = -3)