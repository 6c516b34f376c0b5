Select * From GOGAEK
Where G_ID = 'member01'