UPDATE GOGAEK Set G_PASS = 'pass01', G_NAME = 'member01', G_HDP = 'member01', G_EMAIL = 'member01'
Where G_ID = 'member01'