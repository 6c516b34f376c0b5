Select * From GOGAEK
Where G_ID = 'member01' and G_PASS = 'pass01'