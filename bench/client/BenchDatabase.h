#pragma once
// The benchmarks' data server database: a fresh SQLite file in a folder of the benchmark's, with
// the schema, the benchmark's own rows and the members' passwords hashed as faxdbd requires.

#include "server/db/Database.h"
#include "server/db/PasswordMigration.h"
#include "server/db/Schema.h"

#include <QTemporaryDir>
#include <string>

namespace bench {

inline std::string seededSqliteDatabase(const QTemporaryDir& folder, const char* seedScript) {
    const std::string url = "sqlite:" + folder.filePath("bench.sqlite3").toStdString();
    auto db = server::openDatabase(url, server::OpenMode::Create);
    server::createSchema(*db);
    db->executeScript(seedScript);
    server::migratePasswords(*db);
    return url;
}

} // namespace bench
