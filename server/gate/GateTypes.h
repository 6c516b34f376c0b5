#pragma once
// Values the gate hands to the database backends.

#include <cstddef>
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

struct AdmittedStatement {
    std::string shapeKey; // equal for all texts of the same shape and dialect: the prepared-statement cache key
    std::string sql;      // backend SQL, literals replaced by placeholders ($1.. for PostgreSQL, ?1.. for SQLite)
    std::vector<BoundParam> params;
    bool returnsRows; // a SELECT
};

// The message names what was wrong and never contains a literal value of the statement.
class GateRefusal : public std::runtime_error {
public:
    using runtime_error::runtime_error;
};

// Longer texts are refused before any work is done on them.
inline constexpr std::size_t kMaxStatementBytes = 64 * 1024;

// faxdbd looks for the shipped allow-list under this name beside its executable.
inline constexpr std::string_view kAllowListFileName = "faxdbd-allowlist.txt";

} // namespace server
