Update GOGAEK Set G_PAY = G_PAY - (7)
Where G_COUNT = -3