Select MAX_COUNT From MAXTABLEDB
where TABLE_NAME = 'member01'