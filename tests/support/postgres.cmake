# PostgresServer talks to its throw-away cluster through libpq.
target_link_libraries(test_support PUBLIC PostgreSQL::PostgreSQL)
