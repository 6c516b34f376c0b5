#pragma once
// The benchmarks' data server database: a fresh SQLite file in a folder of the benchmark's, with
// the schema, member01 (password pass01) with kSendRows sent faxes over 300 days of 2026, the
// benchmark's own extra rows, and the passwords hashed as faxdbd requires.

#include "server/db/Database.h"
#include "server/db/PasswordMigration.h"
#include "server/db/Schema.h"

#include <QTemporaryDir>
#include <string>

namespace bench {

constexpr int kSendRows = 100000;

inline std::string memberWithSendRows() {
    // Appended, not "text" + temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
    std::string script = R"sql(
INSERT INTO GOGAEK VALUES (1, 'member01', 'pass01', '홍길동', '010-1234-5678', '', 'hong@example.com', 15000, 20, 100, '2026-01-05');
INSERT INTO SF_DB (G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, SF_YN, SMS_DANGA, FAX_DANGA, G_COUNT)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < )sql";
    script += std::to_string(kSendRows);
    script += R"sql()
SELECT 'member01', 'FAX', date('2026-01-02', '+' || (i % 300) || ' days'), time(i % 86400, 'unixepoch'), 'FAX',
       '02' || (1000000 + i), '/home/member01/fax/견적서_' || i || '.jpg', '전송', 0, 100, 1 FROM n;
)sql";
    return script;
}

inline std::string seededSqliteDatabase(const QTemporaryDir& folder, const char* extraRows = "") {
    const std::string url = "sqlite:" + folder.filePath("bench.sqlite3").toStdString();
    auto db = server::openDatabase(url, server::OpenMode::Create);
    server::createSchema(*db);
    db->executeScript(memberWithSendRows());
    db->executeScript(extraRows);
    server::migratePasswords(*db);
    return url;
}

} // namespace bench
