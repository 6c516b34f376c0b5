#pragma once
// Values the gate hands to the database backends.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace server {

enum class Dialect { SQLite, PostgreSQL };

enum class ParamKind { Text, Integer, Decimal, Date, Time };

// Text: the unquoted text (doubled quotes undone); Integer/Decimal: the number as written, with its
// sign; Date "YYYY-MM-DD"; Time "HH:MM:SS".
struct BoundParam {
    ParamKind kind;
    std::string value;

    bool operator==(const BoundParam&) const = default;
};

// The operator zone's "now", given by the caller: date "YYYY-MM-DD", time "HH:MM:SS".
struct ServerClock {
    std::string date;
    std::string time;
};

// The clock of one request: read when the first of its statements has a clock place, then the same
// for the rest of them; most shapes have none, and the reading costs a zone conversion and two
// formatted texts. For one request's statements, not shared between threads.
class RequestClock {
public:
    using Reader = ServerClock (*)();
    explicit RequestClock(Reader read)
        : m_read(read) {}
    // A clock that stands still (tools and tests).
    RequestClock(ServerClock fixed)
        : m_reading(std::move(fixed)) {}

    const ServerClock& now() const {
        if (!m_reading)
            m_reading = m_read();
        return *m_reading;
    }

private:
    Reader m_read = nullptr;
    mutable std::optional<ServerClock> m_reading;
};

// What a shape does with the member its places name (declared per line of the allow-list, see
// docs/allowlist.md); the query service enforces it.
enum class GuardRule {
    Public,   // about no member: settings, counter, whether an ID is taken
    Member,   // reads or changes the rows of the member its places name: needs that member's ticket
    Login,    // the member lookup by ID and password: the server verifies the password itself
    Masked,   // a member row asked for by ID alone: without that member's ticket only G_ID is answered
    Register, // a new member: the server hashes the password and takes the prices from the settings row
    Profile,  // a member's own row, with a new password: needs the ticket; the server hashes the password
};

struct AdmittedStatement {
    std::string shapeKey; // equal for all texts of the same shape and dialect: the prepared-statement cache key
    std::string sql;      // backend SQL, literals replaced by placeholders ($1.. for PostgreSQL, ?1.. for SQLite)
    std::vector<BoundParam> params;
    bool returnsRows; // a SELECT
    GuardRule rule = GuardRule::Public;
    // The member the statement's places name, by ID and/or by number, when the shape declares them.
    std::optional<std::string> memberId;
    std::optional<std::int64_t> memberCount;
    // The index in params of the password the statement carries, when its shape has one.
    std::optional<std::size_t> passwordParam;
    // The amount a charge takes from the member's balance, or the amount a send row records as
    // charged: a send row runs only right after its member's charge of the same amount.
    std::optional<std::int64_t> charge;
    std::optional<std::int64_t> charged;
};

// The message names what was wrong and never contains a literal value of the statement.
class GateRefusal : public std::runtime_error {
public:
    using runtime_error::runtime_error;
};

// Longer texts are refused before any work is done on them.
inline constexpr std::size_t kMaxStatementBytes = 64 * 1024;

// A quoted text value longer than this is refused: no name, number or path a member types comes
// near it, and one request must not be able to store megabytes.
inline constexpr std::size_t kMaxTextValueBytes = 4 * 1024;

// faxdbd looks for the shipped allow-list under this name beside its executable.
inline constexpr std::string_view kAllowListFileName = "faxdbd-allowlist.txt";

} // namespace server
