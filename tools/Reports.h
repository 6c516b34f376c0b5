#pragma once
// The operator's views of the service, read from the database directly: the members, the sends
// and the deposits of a range of days, and what each day brought in.

#include "protocol/ResultSet.h"
#include "server/db/Database.h"

#include <optional>
#include <string>

namespace faxdb {

// Both ends count: from 2026-03-01 to 2026-03-01 is that one day.
struct DayRange {
    std::string from; // YYYY-MM-DD
    std::string to;
};

// Throws UsageError unless both are calendar dates written YYYY-MM-DD and from is not after to.
DayRange parseDayRange(const std::string& from, const std::string& to);

// Every member by number; the password is left out.
protocol::ResultSet memberList(server::Database& db);
// Every send row of the range, of every kind and status, oldest first; of one member if given.
protocol::ResultSet sendList(server::Database& db, const DayRange& days, const std::optional<std::string>& member);
// Every deposit row of the range, corrections included, oldest first.
protocol::ResultSet depositList(server::Database& db, const DayRange& days);
// One row per day of the range with a sent fax or a deposit: DAY, FAXES (sent faxes), CHARGES
// (what they were charged) and DEPOSITS (deposits less corrections).
protocol::ResultSet revenueByDay(server::Database& db, const DayRange& days);

} // namespace faxdb
