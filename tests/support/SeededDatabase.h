#pragma once
// A database of the fax service for client tests, seeded and read directly rather than through
// faxdbd: a new SQLite file or a new database in the shared throw-away PostgreSQL cluster (see
// TestDatabases.h), with the service's tables. The server's code stays behind this header, so a
// client test links no server room.
//
//   testsupport::SeededDatabase db(url, "INSERT INTO GOGAEK VALUES (1, 'member01', 'pass01', ...)");
//   testsupport::FaxdbdProcess server(testsupport::onDatabase(db.url()));

#include "protocol/ResultSet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace server {
class Database;
}

namespace testsupport {

// A value for a $1, $2, ... placeholder.
struct SqlParam {
    std::variant<std::string, std::int64_t, double> value;
};
SqlParam textParam(std::string value);
SqlParam integerParam(std::int64_t value);
SqlParam decimalParam(double value);
using SqlParams = std::vector<SqlParam>;

class SeededDatabase {
public:
    // Creates the tables in the new database at url, then runs seed() with the rows given.
    explicit SeededDatabase(std::string url, const std::string& rows = {});
    ~SeededDatabase();
    SeededDatabase(const SeededDatabase&) = delete;
    SeededDatabase& operator=(const SeededDatabase&) = delete;

    const std::string& url() const { return m_url; }

    // Runs statements separated by semicolons; member passwords they leave in the clear are then
    // stored hashed, as faxdb and faxdbd store them.
    void seed(const std::string& rows);
    // Runs statements separated by semicolons as they are (a change behind the server's back).
    void runScript(const std::string& sql);
    // One statement; returns the number of rows it changed.
    std::int64_t execute(const std::string& sql, const SqlParams& params = {});
    // The statement once per set of values, all in one transaction.
    void executeForEach(const std::string& sql, const std::vector<SqlParams>& rows);
    protocol::ResultSet query(const std::string& sql, const SqlParams& params = {}) const;

private:
    std::string m_url;
    std::unique_ptr<server::Database> m_db;
};

// A member password as the server stores it.
std::string storedPassword(std::string_view password);
// Whether stored is what the server stores for this member's password.
bool storedPasswordMatches(std::string_view memberId, std::string_view password, std::string_view stored);

} // namespace testsupport
