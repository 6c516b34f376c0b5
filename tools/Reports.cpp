/*
 * Checks the operator's date range and runs the read-only queries behind the list commands.
 * parseDayRange comes first: its DayRange supplies the bounds of the dated queries, which are
 * bound as parameters and include both end days. Each query returns its rows as a ResultSet and
 * leaves the formatting to the caller.
 */
#include "tools/Reports.h"

#include "server/common/CommandLine.h"

#include <chrono>

namespace faxdb {

namespace {

using server::textParam;

bool isCalendarDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    // Checking the digits first keeps signs and spaces away from stoi, which would accept "+3" or
    // " 3".
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (text[i] < '0' || text[i] > '9')
            return false;
    const std::chrono::year_month_day day{std::chrono::year(std::stoi(text.substr(0, 4))),
                                          std::chrono::month(static_cast<unsigned>(std::stoi(text.substr(5, 2)))),
                                          std::chrono::day(static_cast<unsigned>(std::stoi(text.substr(8, 2))))};
    // Rejects days the calendar lacks: 2026-02-30 passes the digit test but fails here, while
    // 2024-02-29 passes.
    return day.ok();
}

// A sent fax is what the member's send history counts: kind FAX, status 전송.
constexpr const char* kRevenueByDay =
    "SELECT DAY, sum(FAXES) AS FAXES, coalesce(sum(CHARGES), 0) AS CHARGES, coalesce(sum(DEPOSITS), 0) AS DEPOSITS "
    "FROM (SELECT SF_DATE AS DAY, 1 AS FAXES, FAX_DANGA AS CHARGES, 0.0 AS DEPOSITS FROM SF_DB "
    "WHERE SF_GUBUN = 'FAX' AND SF_YN = '전송' AND SF_DATE >= $1 AND SF_DATE <= $2 "
    "UNION ALL SELECT P_DATE, 0, 0.0, P_PAY FROM SF_PAY WHERE P_DATE >= $1 AND P_DATE <= $2) AS DAYS "
    "GROUP BY DAY ORDER BY DAY";

} // namespace

DayRange parseDayRange(const std::string& from, const std::string& to) {
    for (const auto& [name, text] : {std::pair{"--from", &from}, std::pair{"--to", &to}})
        if (!isCalendarDate(*text))
            throw server::UsageError(std::string(name) +
                                     " takes a date written YYYY-MM-DD, such as 2026-03-01, not \"" + *text + "\"");
    // Comparing texts is enough, because both have the same fixed width with the year first:
    // "2026-03-09" sorts before "2026-03-10".
    if (from > to)
        throw server::UsageError("--from " + from + " is after --to " + to);
    return {from, to};
}

protocol::ResultSet memberList(server::Database& db) {
    return db.query("SELECT G_COUNT, G_ID, G_NAME, G_HDP, G_EMAIL, G_PAY, G_FAX_DANGA, G_DATE FROM GOGAEK "
                    "ORDER BY G_COUNT",
                    {});
}

protocol::ResultSet sendList(server::Database& db, const DayRange& days, const std::optional<std::string>& member) {
    const std::string columns = "SELECT SF_COUNT, G_ID, SF_DATE, SF_TIME, SF_GUBUN, SF_YOU_HDP, SF_YN, FAX_DANGA, "
                                "SF_MEMO FROM SF_DB WHERE SF_DATE >= $1 AND SF_DATE <= $2 ";
    const std::string order = "ORDER BY SF_DATE, SF_TIME, SF_COUNT";
    // $3 appears in the statement only when its value is bound, so the two always match.
    if (member)
        return db.query(columns + "AND G_ID = $3 " + order,
                        {textParam(days.from), textParam(days.to), textParam(*member)});
    return db.query(columns + order, {textParam(days.from), textParam(days.to)});
}

protocol::ResultSet depositList(server::Database& db, const DayRange& days) {
    return db.query("SELECT P_COUNT, G_ID, P_DATE, P_TIME, P_GUBUN, P_NAME, P_PAY FROM SF_PAY "
                    "WHERE P_DATE >= $1 AND P_DATE <= $2 ORDER BY P_DATE, P_TIME, P_COUNT",
                    {textParam(days.from), textParam(days.to)});
}

// A day with two faxes charged 50 each, a deposit of 10000 and a correction of -5000 gives FAXES
// 2, CHARGES 100 and DEPOSITS 5000. UNION ALL matters here: a plain UNION would merge the two
// equal fax rows into one.
protocol::ResultSet revenueByDay(server::Database& db, const DayRange& days) {
    return db.query(kRevenueByDay, {textParam(days.from), textParam(days.to)});
}

} // namespace faxdb
