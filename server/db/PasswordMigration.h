#pragma once
// Moving a database from clear-text member passwords to Argon2id hashes, once.

#include "server/db/Database.h"

#include <cstdint>

namespace server {

// Members whose G_PASS is set and is not an Argon2id string.
std::int64_t clearPasswordCount(Database& db);

// Hashes every such password in place; returns how many. Running it again finds none, and a row
// whose password changed meanwhile is left to its new value.
std::int64_t migratePasswords(Database& db);

} // namespace server
