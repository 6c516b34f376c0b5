#include "server/db/PasswordMigration.h"

#include "server/guard/Passwords.h"

namespace server {
namespace {

// substr and || read the same on both backends.
constexpr const char* kClearCondition = "G_PASS IS NOT NULL AND substr(G_PASS, 1, 10) <> '$argon2id$'";

} // namespace

std::int64_t clearPasswordCount(Database& db) {
    const auto rows = db.query(std::string("SELECT count(*) FROM GOGAEK WHERE ") + kClearCondition, {});
    const protocol::Value cell = rows.value(0, 0);
    const auto* n = std::get_if<std::int64_t>(&cell);
    return n ? *n : 0;
}

std::int64_t migratePasswords(Database& db) {
    const protocol::ResultSet clear =
        db.query(std::string("SELECT G_COUNT, G_PASS FROM GOGAEK WHERE ") + kClearCondition, {});
    std::int64_t migrated = 0;
    for (std::size_t r = 0; r < clear.rowCount(); ++r) {
        const auto count = std::get<std::int64_t>(clear.value(r, 0));
        const std::string password(std::get<std::string_view>(clear.value(r, 1)));
        // One row at a time, so the database is not held for the whole run (each hash takes a while).
        migrated +=
            db.execute("UPDATE GOGAEK SET G_PASS = $1 WHERE G_COUNT = $2 AND G_PASS = $3",
                       {BoundParam{ParamKind::Text, hashPassword(password)},
                        BoundParam{ParamKind::Integer, std::to_string(count)}, BoundParam{ParamKind::Text, password}});
    }
    return migrated;
}

} // namespace server
