# PostgresServer talks to its throw-away cluster through libpq.
find_package(PostgreSQL REQUIRED)
target_link_libraries(test_support PUBLIC PostgreSQL::PostgreSQL)
