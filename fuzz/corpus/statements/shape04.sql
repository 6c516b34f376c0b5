Select G_ID From GOGAEK
Where G_ID = 'member01'