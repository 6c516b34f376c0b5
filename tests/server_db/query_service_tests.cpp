// The query service against both backends, through real protocol requests: the statements the
// client sends, the types and names it relies on, transactions, refusals and concurrent counters.

#include "server/db/PasswordMigration.h"
#include "server/db/QueryService.h"
#include "server/db/Schema.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/TestDatabases.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace {

using namespace server;
using protocol::ColumnType;
using testsupport::Backend;

constexpr const char* kOperatorZone = "Asia/Seoul"; // UTC+9 all year

std::string render(const protocol::Value& v) {
    struct {
        std::string operator()(std::monostate) const { return "NULL"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", d);
            return buf;
        }
        std::string operator()(std::string_view s) const { return std::string(s); }
        std::string operator()(protocol::Date d) const {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
            return buf;
        }
        std::string operator()(protocol::TimeOfDay t) const {
            const unsigned s = t.msecs / 1000;
            char buf[16];
            std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
            return buf;
        }
    } visitor;
    return std::visit(visitor, v);
}

// Each row as its cells joined by blanks, in the order the service gave them.
std::vector<std::string> renderRows(const protocol::ResultSet& rows, std::vector<std::string_view> columns) {
    std::vector<std::string> out;
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        std::string line;
        for (std::string_view c : columns) {
            const auto index = rows.columnIndex(c);
            if (!line.empty())
                line += ' ';
            line += index ? render(rows.value(r, *index)) : "<no column>";
        }
        out.push_back(line);
    }
    return out;
}

std::vector<protocol::Column> columnsOf(const protocol::ResultSet& rows, std::vector<std::string_view> names) {
    std::vector<protocol::Column> out;
    for (std::string_view n : names)
        if (const auto i = rows.columnIndex(n))
            out.push_back(rows.columns()[*i]);
    return out;
}

std::string isoDate(std::chrono::sys_days day) {
    const std::chrono::year_month_day ymd(day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return buf;
}

std::chrono::sys_days parseDay(const std::string& iso) {
    int y = 0;
    unsigned m = 0, d = 0;
    std::sscanf(iso.c_str(), "%d-%u-%u", &y, &m, &d);
    return std::chrono::sys_days(std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d});
}

// The three listing texts exactly as the history tab builds them, for an inclusive range of days.
enum class Listing { History, Summary, Deposits };

std::string listingSql(Listing listing, const std::string& member, const std::string& first, const std::string& last) {
    const std::string lower = std::string("'").append(isoDate(parseDay(first) - std::chrono::days{1})).append("'");
    const std::string upper = std::string("'").append(isoDate(parseDay(last) + std::chrono::days{1})).append("'");
    switch (listing) {
    case Listing::History:
        return "Select * From SF_DB\nWhere SF_GUBUN = 'FAX' and SF_YN <> '대기' and SF_DATE > " + lower +
               "and SF_DATE < " + upper + " And G_ID=" + member + "\nOrder By SF_DATE Desc,SF_TIME Desc\n";
    case Listing::Summary:
        return "Select SF_DATE,Count(SF_YN),sum(FAX_DANGA) From SF_DB\nWhere SF_GUBUN = 'FAX' and SF_YN = '전송'and "
               "SF_DATE > " +
               lower + "and SF_DATE < " + upper + " And G_ID=" + member + " group By SF_DATE\nOrder By SF_DATE Desc\n";
    case Listing::Deposits:
        return "Select * From SF_PAY\nWhere P_DATE > " + lower + "and P_DATE < " + upper + " And G_ID=" + member +
               "\nOrder By P_DATE Desc,P_TIME Desc\n";
    }
    return {};
}

// The seeded member counter stands at 41.
const std::string kCounterStepFrom41 =
    "Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = 'GOGAEK') and (MAX_COUNT = 41)";

ServiceOptions serviceOptions(std::string url, std::string zone = kOperatorZone, std::string ticketKey = "",
                              std::size_t connections = 16) {
    return ServiceOptions{std::move(url), std::move(zone),      FAXDBD_ALLOWLIST,
                          connections,    std::move(ticketKey), TicketBook::kDefaultLifetime};
}

void seed(Database& db) {
    for (const auto& [id, check] : {std::pair{"TVRL", 0}, std::pair{"ZZZZ", 3}})
        db.execute("INSERT INTO SYSDB VALUES ($1, 'tavrel_fax', 'demo-fax-2008', 20, 0, 100, 0, $2, '')",
                   {textParam(id), integerParam(check)});
    db.executeScript("INSERT INTO GOGAEK (G_COUNT, G_ID, G_PASS, G_NAME, G_HDP, G_EMAIL, G_PAY, G_SMS_DANGA, "
                     "G_FAX_DANGA, G_DATE) VALUES (1, 'member01', 'pass01', '데모회원', '010-1234-5678', "
                     "'member01@example.com', 15000, 20, 100, '2008-01-20'), (2, 'o''neil', 'pw''x', 'O''Neil', "
                     "'010-2', '', 3000, 20, 100, '2008-01-21')");
    db.executeScript("INSERT INTO MAXTABLEDB VALUES ('GOGAEK', 41)");
    struct Send {
        const char *member, *kind, *date, *time, *status;
        int price;
    };
    const Send sends[] = {
        {"member01", "FAX", "2008-01-24", "10:00:00", "전송", 100},
        {"member01", "FAX", "2008-01-25", "09:00:00", "전송", 100},
        {"member01", "FAX", "2008-01-25", "15:30:00", "전송", 150},
        {"member01", "FAX", "2008-01-25", "12:00:00", "대기", 100},
        {"member01", "FAX", "2008-01-25", "13:00:00", "실패", 100},
        {"member01", "FAX", "2008-01-26", "08:00:00", "전송", 100},
        {"member01", "SMS", "2008-01-25", "11:00:00", "전송", 100},
        {"o'neil", "FAX", "2008-01-25", "10:30:00", "전송", 100},
    };
    for (const Send& s : sends)
        db.execute(
            "INSERT INTO SF_DB (G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, SF_YN, "
            "SMS_DANGA, FAX_DANGA, G_COUNT) VALUES ($1, $2, $3, $4, 'FAX', '02-123-4567', 'a.jpg', $5, 0, $6, 1)",
            {textParam(s.member), textParam(s.kind), textParam(s.date), textParam(s.time), textParam(s.status),
             integerParam(s.price)});
    db.executeScript("INSERT INTO SF_PAY (G_ID, P_DATE, P_TIME, P_GUBUN, P_NAME, P_PAY, G_COUNT) VALUES "
                     "('member01', '2008-01-24', '10:00:00', '입금', '데모회원', 10000, 1), "
                     "('member01', '2008-01-25', '09:30:00', '카드', '데모회원', 0.5, 1), "
                     "('member01', '2008-01-25', '17:00:00', '입금', NULL, 1500, 1), "
                     "('o''neil', '2008-01-25', '12:00:00', '입금', NULL, 700, 2)");
}

class QueryServiceOnBackend : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        m_url = testsupport::newDatabaseUrl(GetParam(), m_folder);
        auto db = openDatabase(m_url, OpenMode::Create);
        createSchema(*db);
        seed(*db);
        migratePasswords(*db);
        m_service = std::make_unique<QueryService>(serviceOptions(m_url));
        // Logged in as the demo member, as the client is before it sends or lists.
        ASSERT_EQ(balanceOf("'member01'", "'pass01'"), std::vector<std::string>{"15000"});
    }

    // Like the client: every request carries the tickets earlier answers gave.
    protocol::Response send(protocol::Request::Body body) {
        protocol::Request request(std::move(body));
        for (const auto& t : m_tickets)
            request.tickets.push_back(t.ticket);
        protocol::Response answer = m_service->handle(request);
        m_tickets.insert(m_tickets.end(), answer.tickets.begin(), answer.tickets.end());
        return answer;
    }
    protocol::Response open(const std::string& sql, std::uint32_t fetchLimit = 0) {
        return send(protocol::OpenRequest{sql, fetchLimit, "", ""});
    }
    protocol::Response execute(const std::string& sql) { return send(protocol::ExecuteRequest{sql}); }
    protocol::Response batch(std::vector<std::string> statements) {
        return send(protocol::BatchRequest{std::move(statements)});
    }
    // A request from a client that holds no ticket.
    protocol::Response openWithoutTickets(const std::string& sql) {
        return m_service->handle(protocol::Request(protocol::OpenRequest{sql, 0, "", ""}));
    }

    // The rows of an answer; fails the test with the server's message for anything else.
    static protocol::ResultSet rowsOf(const protocol::Response& r) {
        if (const auto* error = std::get_if<protocol::ErrorAnswer>(&r.body))
            ADD_FAILURE() << "error answer " << static_cast<int>(error->code) << ": " << error->message;
        else if (const auto* rows = std::get_if<protocol::ResultSet>(&r.body))
            return *rows;
        else
            ADD_FAILURE() << "affected-row answer where rows were expected";
        return {};
    }
    static std::vector<std::int64_t> countsOf(const protocol::Response& r) {
        if (const auto* error = std::get_if<protocol::ErrorAnswer>(&r.body))
            ADD_FAILURE() << "error answer " << static_cast<int>(error->code) << ": " << error->message;
        else if (const auto* counts = std::get_if<protocol::AffectedRows>(&r.body))
            return counts->counts;
        else
            ADD_FAILURE() << "rows where an affected-row count was expected";
        return {};
    }
    static std::optional<protocol::ErrorCode> errorOf(const protocol::Response& r) {
        if (const auto* error = std::get_if<protocol::ErrorAnswer>(&r.body))
            return error->code;
        return std::nullopt;
    }

    std::vector<std::string> balanceOf(const std::string& id, const std::string& password) {
        return renderRows(
            rowsOf(open("Select G_PAY From GOGAEK\nWhere G_ID = " + id + " and G_PASS = " + password + "\n", 1)),
            {"G_PAY"});
    }

    testsupport::TempFolder m_folder;
    std::string m_url;
    std::unique_ptr<QueryService> m_service;
    std::vector<protocol::IssuedTicket> m_tickets;
};

TEST_P(QueryServiceOnBackend, SettingsReadHonoursTheFetchLimitAndDeclaredTypes) {
    const auto first = rowsOf(open("Select * From SYSDB\n", 1));
    EXPECT_EQ(first.rowCount(), 1u);
    const std::vector<protocol::Column> expected = {
        {"M_MM_ID", ColumnType::Text},           {"M_MY_ID", ColumnType::Text},
        {"M_MY_PS", ColumnType::Text},           {"M_GIBON_SMS_DANGA", ColumnType::Float},
        {"M_SEVICE_SMS_PAY", ColumnType::Float}, {"M_GIBON_FAX_DANGA", ColumnType::Float},
        {"M_SEVICE_FAX_PAY", ColumnType::Float}, {"M_SV_CHECK", ColumnType::Integer},
        {"M_SV_MESSAGE", ColumnType::Text},
    };
    EXPECT_EQ(first.columns(), expected);
    EXPECT_EQ(rowsOf(open("Select * From SYSDB\n", 0)).rowCount(), 2u);
}

TEST_P(QueryServiceOnBackend, MemberLookupGivesTheSchemaNamesTypesAndNulls) {
    const auto rows = rowsOf(open("Select * From GOGAEK\nWhere G_ID = 'member01' and G_PASS = 'pass01'\n", 1));
    ASSERT_EQ(rows.rowCount(), 1u);
    const std::vector<protocol::Column> expected = {
        {"G_COUNT", ColumnType::Integer},   {"G_ID", ColumnType::Text},   {"G_PASS", ColumnType::Text},
        {"G_NAME", ColumnType::Text},       {"G_HDP", ColumnType::Text},  {"G_JMNO", ColumnType::Text},
        {"G_EMAIL", ColumnType::Text},      {"G_PAY", ColumnType::Float}, {"G_SMS_DANGA", ColumnType::Float},
        {"G_FAX_DANGA", ColumnType::Float}, {"G_DATE", ColumnType::Date},
    };
    EXPECT_EQ(rows.columns(), expected);
    EXPECT_EQ(renderRows(rows, {"G_COUNT", "G_NAME", "G_JMNO", "G_PAY", "G_FAX_DANGA", "G_DATE"}),
              std::vector<std::string>{"1 데모회원 NULL 15000 100 2008-01-20"});

    EXPECT_EQ(balanceOf("'member01'", "'pass01'"), std::vector<std::string>{"15000"});
    EXPECT_EQ(balanceOf("'member01'", "'wrong'"), std::vector<std::string>{});
    EXPECT_EQ(balanceOf("'o''neil'", "'pw''x'"), std::vector<std::string>{"3000"});
    EXPECT_EQ(renderRows(rowsOf(open("Select G_ID From GOGAEK\nWhere G_ID = 'o''neil'\n", 1)), {"G_ID"}),
              std::vector<std::string>{"o'neil"});
}

struct ListingCase {
    const char* name;
    Listing listing;
    const char* first;
    const char* last;
    std::vector<std::string> rows;
};

TEST_P(QueryServiceOnBackend, ListingsOverRangesOfDays) {
    const ListingCase cases[] = {
        {"history of one day",
         Listing::History,
         "2008-01-25",
         "2008-01-25",
         {"2008-01-25 15:30:00 전송", "2008-01-25 13:00:00 실패", "2008-01-25 09:00:00 전송"}},
        {"history of three days",
         Listing::History,
         "2008-01-24",
         "2008-01-26",
         {"2008-01-26 08:00:00 전송", "2008-01-25 15:30:00 전송", "2008-01-25 13:00:00 실패",
          "2008-01-25 09:00:00 전송", "2008-01-24 10:00:00 전송"}},
        {"history of a reversed range", Listing::History, "2008-01-26", "2008-01-24", {}},
        {"summary of one day", Listing::Summary, "2008-01-25", "2008-01-25", {"2008-01-25 2 250"}},
        {"summary of three days",
         Listing::Summary,
         "2008-01-24",
         "2008-01-26",
         {"2008-01-26 1 100", "2008-01-25 2 250", "2008-01-24 1 100"}},
        {"summary of a reversed range", Listing::Summary, "2008-01-26", "2008-01-24", {}},
        {"deposits of one day",
         Listing::Deposits,
         "2008-01-25",
         "2008-01-25",
         {"2008-01-25 17:00:00 1500 NULL", "2008-01-25 09:30:00 0.5 데모회원"}},
        {"deposits of three days",
         Listing::Deposits,
         "2008-01-24",
         "2008-01-26",
         {"2008-01-25 17:00:00 1500 NULL", "2008-01-25 09:30:00 0.5 데모회원", "2008-01-24 10:00:00 10000 데모회원"}},
        {"deposits of a reversed range", Listing::Deposits, "2008-01-26", "2008-01-24", {}},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = rowsOf(open(listingSql(c.listing, "'member01'", c.first, c.last)));
        switch (c.listing) {
        case Listing::History:
            EXPECT_EQ(renderRows(rows, {"SF_DATE", "SF_TIME", "SF_YN"}), c.rows);
            EXPECT_EQ(columnsOf(rows, {"SF_COUNT", "SF_DATE", "SF_TIME", "FAX_DANGA", "G_COUNT"}),
                      (std::vector<protocol::Column>{{"SF_COUNT", ColumnType::Integer},
                                                     {"SF_DATE", ColumnType::Date},
                                                     {"SF_TIME", ColumnType::Time},
                                                     {"FAX_DANGA", ColumnType::Float},
                                                     {"G_COUNT", ColumnType::Integer}}));
            break;
        case Listing::Summary:
            EXPECT_EQ(renderRows(rows, {"SF_DATE", "COUNT", "SUM"}), c.rows);
            EXPECT_EQ(rows.columns(),
                      (std::vector<protocol::Column>{
                          {"SF_DATE", ColumnType::Date}, {"COUNT", ColumnType::Integer}, {"SUM", ColumnType::Float}}));
            break;
        case Listing::Deposits:
            EXPECT_EQ(renderRows(rows, {"P_DATE", "P_TIME", "P_PAY", "P_NAME"}), c.rows);
            EXPECT_EQ(columnsOf(rows, {"P_COUNT", "P_DATE", "P_TIME", "P_PAY"}),
                      (std::vector<protocol::Column>{{"P_COUNT", ColumnType::Integer},
                                                     {"P_DATE", ColumnType::Date},
                                                     {"P_TIME", ColumnType::Time},
                                                     {"P_PAY", ColumnType::Float}}));
            break;
        }
    }
}

TEST_P(QueryServiceOnBackend, CounterMovesOnlyFromTheValueRead) {
    const std::string read = "Select MAX_COUNT From MAXTABLEDB where TABLE_NAME = 'GOGAEK'";
    auto update = [](int seen) {
        return "Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = 'GOGAEK') and (MAX_COUNT = " +
               std::to_string(seen) + ")";
    };
    EXPECT_EQ(renderRows(rowsOf(open(read)), {"MAX_COUNT"}), std::vector<std::string>{"41"});
    EXPECT_EQ(countsOf(execute(update(41))), std::vector<std::int64_t>{1});
    EXPECT_EQ(countsOf(execute(update(41))), std::vector<std::int64_t>{0});
    EXPECT_EQ(renderRows(rowsOf(open(read)), {"MAX_COUNT"}), std::vector<std::string>{"42"});
    EXPECT_EQ(rowsOf(open("Select MAX_COUNT From MAXTABLEDB where TABLE_NAME = 'NOSUCH'")).rowCount(), 0u);
}

TEST_P(QueryServiceOnBackend, SendChargesTheMemberAndRecordsTheRowOnTheOperatorsClock) {
    using namespace std::chrono;
    auto seoulNow = [] { return floor<seconds>(system_clock::now()) + hours{9}; };
    const auto before = seoulNow();
    EXPECT_EQ(countsOf(batch({"Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = 1",
                              "Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,SF_MEMO,"
                              "SF_YN,SMS_DANGA,FAX_DANGA) Values( '1','member01','FAX', current_date, current_Time,"
                              "'FAX','02-555-0000','/tmp/사진.jpg','전송', 0 ,100)"})),
              (std::vector<std::int64_t>{1, 1}));
    const auto after = seoulNow();
    EXPECT_EQ(balanceOf("'member01'", "'pass01'"), std::vector<std::string>{"14900"});

    const std::string today = isoDate(floor<days>(before));
    const auto rows = rowsOf(open(listingSql(Listing::History, "'member01'", today, isoDate(floor<days>(after)))));
    ASSERT_EQ(rows.rowCount(), 1u);
    // The quoted member number still comes back as the integer the column declares.
    EXPECT_EQ(renderRows(rows, {"SF_DATE", "G_COUNT", "SF_YOU_HDP", "SF_MEMO", "FAX_DANGA"}),
              std::vector<std::string>{today + " 1 02-555-0000 /tmp/사진.jpg 100"});
    const auto time = std::get<protocol::TimeOfDay>(rows.value(0, *rows.columnIndex("SF_TIME")));
    if (floor<days>(before) == floor<days>(after)) {
        const auto sinceMidnight = [](auto t) {
            return static_cast<std::uint32_t>((t - floor<days>(t)).count()) * 1000;
        };
        EXPECT_GE(time.msecs, sinceMidnight(before));
        EXPECT_LE(time.msecs, sinceMidnight(after));
    }
}

// The numbers the fax number box offers: the member's sent faxes only, each number once, the most
// recently sent first, at most the fetch limit.
TEST_P(QueryServiceOnBackend, RecentFaxNumbersAreTheMembersOwnSentOnesNewestFirstEachOnce) {
    const auto recent = [](const std::string& member) {
        return "Select SF_YOU_HDP From SF_DB\nWhere SF_GUBUN = 'FAX' and SF_YN = '전송' And G_ID = " + member +
               " Group By SF_YOU_HDP\nOrder By Max(SF_COUNT) Desc\n";
    };
    // The seed holds only 02-123-4567 for member01 (sent, waiting, failed and one SMS).
    for (const char* number : {"031-111-2222", "032-333-4444", "031-111-2222", "033-555"})
        EXPECT_EQ(countsOf(batch({"Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = 1",
                                  std::string("Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,"
                                              "SF_YOU_HDP,SF_MEMO,SF_YN,SMS_DANGA,FAX_DANGA) Values( '1','member01',"
                                              "'FAX', current_date, current_Time,'FAX','")
                                      .append(number)
                                      .append("','a.gif','전송', 0 ,100)")})),
                  (std::vector<std::int64_t>{1, 1}));

    EXPECT_EQ(renderRows(rowsOf(open(recent("'member01'"), 20)), {"SF_YOU_HDP"}),
              (std::vector<std::string>{"033-555", "031-111-2222", "032-333-4444", "02-123-4567"}));
    EXPECT_EQ(renderRows(rowsOf(open(recent("'member01'"), 2)), {"SF_YOU_HDP"}),
              (std::vector<std::string>{"033-555", "031-111-2222"}));
    // Another member's numbers need that member's ticket.
    EXPECT_EQ(errorOf(open(recent("'o''neil'"))), protocol::ErrorCode::Refused);
    EXPECT_EQ(errorOf(openWithoutTickets(recent("'member01'"))), protocol::ErrorCode::Refused);
}

TEST_P(QueryServiceOnBackend, RegistrationAndProfileChange) {
    const std::string today =
        isoDate(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now() + std::chrono::hours{9}));
    // The counter hands this client 42; the balance and prices the statement carries are not the
    // settings row's: the row's are stored.
    ASSERT_EQ(countsOf(execute(kCounterStepFrom41)), std::vector<std::int64_t>{1});
    EXPECT_EQ(
        countsOf(execute("Insert Into GOGAEK (G_COUNT,G_ID,G_PASS,G_NAME,G_HDP,G_EMAIL,G_DATE,G_PAY,G_SMS_DANGA,"
                         "G_FAX_DANGA) Values( 42,'newbie','pw','새 회원','010-9999-0000','', current_date ,1E300,"
                         "12.5,-100 )")),
        std::vector<std::int64_t>{1});
    const auto added = rowsOf(open("Select * From GOGAEK\nWhere G_ID = 'newbie' and G_PASS = 'pw'\n", 1));
    const auto addedRow =
        renderRows(added, {"G_COUNT", "G_NAME", "G_EMAIL", "G_PAY", "G_SMS_DANGA", "G_FAX_DANGA", "G_DATE"});
    // Seoul's date may have turned between the insert and `today`; either is right.
    ASSERT_EQ(addedRow.size(), 1u);
    EXPECT_TRUE(addedRow[0] == "42 새 회원  0 20 100 " + today || addedRow[0].starts_with("42 새 회원  0 20 100 "))
        << addedRow[0];
    // Asked for by ID alone, the row shows its ID and nothing else.
    EXPECT_EQ(renderRows(rowsOf(openWithoutTickets("Select * From GOGAEK\nWhere G_ID = 'newbie'\n")),
                         {"G_COUNT", "G_ID", "G_PASS", "G_NAME", "G_PAY", "G_DATE"}),
              std::vector<std::string>{"NULL newbie NULL NULL NULL NULL"});

    EXPECT_EQ(countsOf(execute("UPDATE GOGAEK Set G_PASS='new''pw',G_NAME='이름',G_HDP='010-1',G_EMAIL='e@x.kr'"
                               "Where G_ID='member01'")),
              std::vector<std::int64_t>{1});
    EXPECT_EQ(balanceOf("'member01'", "'pass01'"), std::vector<std::string>{});
    EXPECT_EQ(balanceOf("'member01'", "'new''pw'"), std::vector<std::string>{"15000"});
}

TEST_P(QueryServiceOnBackend, BatchIsAppliedWhollyOrNotAtAll) {
    const std::string charge = "Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = 1";
    // The number is the one the counter handed this client; the ID is taken.
    const std::string duplicateMember = "Insert Into GOGAEK (G_COUNT,G_ID,G_PASS,G_NAME,G_HDP,G_EMAIL,G_DATE,G_PAY,"
                                        "G_SMS_DANGA,G_FAX_DANGA) Values( 42,'member01','pw','x','y','', current_date ,"
                                        "0,20,100 )";
    ASSERT_EQ(countsOf(execute(kCounterStepFrom41)), std::vector<std::int64_t>{1});
    EXPECT_EQ(errorOf(batch({charge, duplicateMember})), protocol::ErrorCode::Database);
    EXPECT_EQ(balanceOf("'member01'", "'pass01'"), std::vector<std::string>{"15000"});

    EXPECT_EQ(countsOf(batch({charge, charge,
                              "Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = 'GOGAEK') and "
                              "(MAX_COUNT = 0)"})),
              (std::vector<std::int64_t>{1, 1, 0}));
    EXPECT_EQ(balanceOf("'member01'", "'pass01'"), std::vector<std::string>{"14800"});
}

TEST_P(QueryServiceOnBackend, RefusedStatementsChangeNothing) {
    const std::string charge = "Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = 1";
    const std::vector<protocol::Response> answers = {
        execute("Delete From GOGAEK"),
        execute("Update GOGAEK Set G_PAY = 999999 Where G_COUNT = 1"),
        execute(charge + "; Delete From GOGAEK"),
        execute("Update GOGAEK Set G_PAY = G_PAY - (-100) Where G_COUNT = 1"),
        open("Select * From GOGAEK\nWhere G_ID = 'member01' and G_PASS = 'x' or 1=1\n"),
        open(charge),                        // an open must be a Select
        execute("Select * From SYSDB"),      // and an execute must not be
        batch({charge, "Drop Table SF_DB"}), // nothing of a batch runs when one is refused
    };
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(errorOf(answers[i]), protocol::ErrorCode::Refused) << "request " << i;
    EXPECT_EQ(balanceOf("'member01'", "'pass01'"), std::vector<std::string>{"15000"});
    EXPECT_EQ(rowsOf(open(listingSql(Listing::History, "'member01'", "2008-01-24", "2008-01-26"))).rowCount(), 5u);
}

std::string charge(const std::string& amount, const std::string& count = "1") {
    return "Update GOGAEK Set G_PAY = G_PAY - (" + amount + ") Where G_COUNT = " + count;
}

std::string sendRow(const std::string& amount, const std::string& member = "'1','member01'",
                    const std::string& number = "02-555-0000", const std::string& memo = "/tmp/a.jpg") {
    return "Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,SF_MEMO,SF_YN,SMS_DANGA,"
           "FAX_DANGA) Values( " +
           member + ",'FAX', current_date, current_Time,'FAX','" + number + "','" + memo + "','전송', 0 ," + amount +
           ")";
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A member holding its own ticket and another's forges send rows: without paying, at a price the
// balance cannot hold, for the other member, or too large for their columns. Only a send row
// directly after its own charge of the same amount, within 0 to 2^31-1, is written.
TEST_P(QueryServiceOnBackend, SendRowsAreWrittenOnlyWithTheirChargeOfTheSameAmount) {
    ASSERT_EQ(balanceOf("'o''neil'", "'pw''x'"), std::vector<std::string>{"3000"}); // a ticket of member 2 too
    struct Forged {
        std::string name;
        std::vector<std::string> statements;
        bool admitted;
        double charged; // taken from member01's balance when admitted
        std::size_t rows;
    };
    const std::string memo100 = repeated("가", 50), number20 = repeated("가", 10);
    const std::vector<Forged> requests = {
        {"a send row alone", {sendRow("100")}, false, 0, 0},
        {"a send row at price 0 alone", {sendRow("0")}, false, 0, 0},
        {"a charge with a row of another amount", {charge("100"), sendRow("0")}, false, 0, 0},
        {"a charge with a row of another member", {charge("100"), sendRow("100", "'2','o''neil'")}, false, 0, 0},
        {"the largest 64-bit charge", {charge("9223372036854775807"), sendRow("9223372036854775807")}, false, 0, 0},
        {"a charge of 2^31", {charge("2147483648"), sendRow("2147483648")}, false, 0, 0},
        {"a charge of -1", {charge("-1"), sendRow("-1")}, false, 0, 0},
        {"a memo past its size", {charge("100"), sendRow("100", "'1','member01'", "02-1", memo100 + "x")}, false, 0, 0},
        {"a number past its size", {charge("100"), sendRow("100", "'1','member01'", number20 + "1")}, false, 0, 0},
        {"the second recipient past its size",
         {charge("100"), sendRow("100"), charge("100"), sendRow("100", "'1','member01'", number20 + "1")},
         false,
         0,
         0},
        {"the client's send to one recipient", {charge("100"), sendRow("100")}, true, 100, 1},
        {"the client's send to two recipients",
         {charge("150"), sendRow("150"), charge("150"), sendRow("150")},
         true,
         300,
         2},
        {"a member whose price is 0", {charge("0"), sendRow("0")}, true, 0, 1},
        {"a memo and a number at their sizes",
         {charge("100"), sendRow("100", "'1','member01'", number20, memo100)},
         true,
         100,
         1},
        {"a charge alone", {charge("100")}, true, 100, 0},
    };
    const auto rowCount = [&] {
        return rowsOf(open(listingSql(Listing::History, "'member01'", "2000-01-01", "2100-01-01"))).rowCount();
    };
    double balance = 15000;
    std::size_t rows = rowCount();
    for (const auto& request : requests) {
        SCOPED_TRACE(request.name);
        for (const bool asBatch : {true, false}) {
            if (!asBatch && request.statements.size() > 1)
                continue;
            const protocol::Response answer = asBatch ? batch(request.statements) : execute(request.statements[0]);
            if (request.admitted) {
                EXPECT_EQ(errorOf(answer), std::nullopt);
                balance -= request.charged;
                rows += request.rows;
            } else {
                EXPECT_EQ(errorOf(answer), protocol::ErrorCode::Refused);
            }
            char expected[32];
            std::snprintf(expected, sizeof expected, "%g", balance);
            EXPECT_EQ(balanceOf("'member01'", "'pass01'"), std::vector<std::string>{expected});
            EXPECT_EQ(rowCount(), rows);
        }
    }
    EXPECT_EQ(balanceOf("'o''neil'", "'pw''x'"), std::vector<std::string>{"3000"});
}

// A registration or a profile change stores no text longer than its column, counted in code page
// 949 bytes, and stores nothing else of the statement either.
TEST_P(QueryServiceOnBackend, RegistrationAndProfileStoreNoTextPastItsColumnsSize) {
    const auto registration = [](const std::string& id, const std::string& name) {
        return "Insert Into GOGAEK (G_COUNT,G_ID,G_PASS,G_NAME,G_HDP,G_EMAIL,G_DATE,G_PAY,G_SMS_DANGA,G_FAX_DANGA) "
               "Values( 42,'" +
               id + "','pw','" + name + "','010','', current_date ,0,20,100 )";
    };
    const auto profile = [](const std::string& email) {
        return "UPDATE GOGAEK Set G_PASS='pass01',G_NAME='이름',G_HDP='010-1',G_EMAIL='" + email +
               "'Where G_ID='member01'";
    };
    const auto taken = [&](const std::string& id) {
        return rowsOf(openWithoutTickets("Select G_ID From GOGAEK Where G_ID = '" + id + "'")).rowCount();
    };
    EXPECT_EQ(errorOf(execute(registration("newbie", std::string(4074, 'x')))), protocol::ErrorCode::Refused);
    EXPECT_EQ(errorOf(execute(registration("newbie", repeated("가", 20) + "x"))), protocol::ErrorCode::Refused);
    EXPECT_EQ(errorOf(execute(registration(std::string(21, 'n'), "이름"))), protocol::ErrorCode::Refused);
    EXPECT_EQ(taken("newbie"), 0u);
    // The number 42 is the one the counter hands this client.
    ASSERT_EQ(countsOf(execute(kCounterStepFrom41)), std::vector<std::int64_t>{1});
    EXPECT_EQ(countsOf(execute(registration("newbie", repeated("가", 20)))), std::vector<std::int64_t>{1});
    EXPECT_EQ(taken("newbie"), 1u);

    EXPECT_EQ(errorOf(execute(profile(std::string(31, 'e')))), protocol::ErrorCode::Refused);
    const auto email = [&] {
        return renderRows(rowsOf(open("Select * From GOGAEK\nWhere G_ID = 'member01' and G_PASS = 'pass01'\n", 1)),
                          {"G_NAME", "G_EMAIL"});
    };
    EXPECT_EQ(email(), std::vector<std::string>{"데모회원 member01@example.com"});
    EXPECT_EQ(countsOf(execute(profile(std::string(30, 'e')))), std::vector<std::int64_t>{1});
    EXPECT_EQ(email(), std::vector<std::string>{"이름 " + std::string(30, 'e')});
}

TEST_P(QueryServiceOnBackend, WrongServiceNameOrVersionIsBadService) {
    const protocol::Request wrongName("OTHER_QUERY", std::string(protocol::kServiceVersion),
                                      protocol::OpenRequest{"Select * From SYSDB", 1, "", ""});
    const protocol::Request wrongVersion(std::string(protocol::kServiceName), "kbmMW_2.0",
                                         protocol::OpenRequest{"Select * From SYSDB", 1, "", ""});
    EXPECT_EQ(errorOf(m_service->handle(wrongName)), protocol::ErrorCode::BadService);
    EXPECT_EQ(errorOf(m_service->handle(wrongVersion)), protocol::ErrorCode::BadService);
}

// Many clients taking member numbers at once, each with the client's read-then-conditional-update.
TEST_P(QueryServiceOnBackend, ConcurrentCountersHandOutEveryNumberOnce) {
    constexpr int kThreads = 8;
    constexpr int kNumbersEach = 25;
    constexpr int kMaxAttemptsEach = 20'000;
    std::vector<std::vector<std::int64_t>> taken(kThreads);
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread is a client of its own, with the tickets of its own answers: the counter
            // needs none, and a shared ticket list would be written by all threads at once.
            const auto ask = [this](protocol::Request::Body body) {
                return m_service->handle(protocol::Request(std::move(body)));
            };
            for (int attempt = 0; attempt < kMaxAttemptsEach && taken[t].size() < kNumbersEach; ++attempt) {
                const auto read = ask(
                    protocol::OpenRequest{"Select MAX_COUNT From MAXTABLEDB where TABLE_NAME = 'GOGAEK'", 0, "", ""});
                const auto* rows = std::get_if<protocol::ResultSet>(&read.body);
                if (!rows || rows->rowCount() != 1) {
                    ++errors;
                    return;
                }
                const auto seen = std::get<std::int64_t>(rows->value(0, 0));
                const auto moved = ask(protocol::ExecuteRequest{
                    "Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = 'GOGAEK') and (MAX_COUNT = " +
                    std::to_string(seen) + ")"});
                const auto* counts = std::get_if<protocol::AffectedRows>(&moved.body);
                if (!counts) {
                    ++errors;
                    return;
                }
                if (counts->counts.at(0) > 0)
                    taken[t].push_back(seen + 1);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(errors.load(), 0);
    std::multiset<std::int64_t> all;
    for (const auto& numbers : taken) {
        EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kNumbersEach));
        all.insert(numbers.begin(), numbers.end());
    }
    std::multiset<std::int64_t> expected;
    for (int n = 42; n < 42 + kThreads * kNumbersEach; ++n)
        expected.insert(n);
    EXPECT_EQ(all, expected);
}

INSTANTIATE_TEST_SUITE_P(Backends, QueryServiceOnBackend, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& backend) { return testsupport::backendName(backend.param); });

} // namespace

namespace {

struct BadStart {
    const char* name;
    std::function<ServiceOptions(const std::string& emptyDatabase)> options;
    const char* says;
};

TEST(QueryServiceStart, FailsWithAMessageForTheOperator) {
    const testsupport::TempFolder folder;
    const std::string empty = testsupport::newDatabaseUrl(Backend::SQLite, folder);
    openDatabase(empty, OpenMode::Create);
    const BadStart cases[] = {
        {"missing SQLite file",
         [&](const std::string&) { return serviceOptions("sqlite:" + (folder.path() / "none.db").string(), ""); },
         "faxdb init"},
        {"database without the tables", [](const std::string& url) { return serviceOptions(url, ""); },
         "no fax tables"},
        {"clear-text member passwords",
         [&](const std::string&) {
             const std::string url = "sqlite:" + (folder.path() / "clear.db").string();
             const auto db = openDatabase(url, OpenMode::Create);
             createSchema(*db);
             seed(*db);
             return serviceOptions(url, "");
         },
         "2 member password(s) in clear text; hash them once with faxdb migrate-passwords"},
        {"ticket key file of the wrong form",
         [&](const std::string&) {
             const std::string url = "sqlite:" + (folder.path() / "keyed.db").string();
             const auto db = openDatabase(url, OpenMode::Create);
             createSchema(*db);
             const auto key = folder.path() / "short.key";
             std::FILE* f = std::fopen(key.c_str(), "w");
             std::fputs("abcd\n", f);
             std::fclose(f);
             return serviceOptions(url, "", key.string());
         },
         "must hold 64 hex digits; make one with faxdb keygen-ticket-key"},
        {"ticket key file missing",
         [&](const std::string&) {
             const std::string url = "sqlite:" + (folder.path() / "keyed2.db").string();
             createSchema(*openDatabase(url, OpenMode::Create));
             return serviceOptions(url, "", (folder.path() / "none.key").string());
         },
         "cannot read the ticket key file"},
        {"PostgreSQL not reachable",
         [](const std::string&) {
             return serviceOptions("postgresql://postgres@127.0.0.1:1/fax?connect_timeout=5", "");
         },
         "cannot connect to PostgreSQL"},
        {"unknown time zone", [](const std::string& url) { return serviceOptions(url, "Asia/Atlantis"); },
         "unknown time zone"},
    };
    for (const BadStart& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            QueryService service(c.options(empty));
            ADD_FAILURE() << "the service started";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

std::string seededPostgres(const testsupport::TempFolder& folder) {
    std::string url = testsupport::newDatabaseUrl(Backend::PostgreSQL, folder);
    const auto db = openDatabase(url, OpenMode::Create);
    createSchema(*db);
    seed(*db);
    migratePasswords(*db);
    return url;
}

// PostgreSQL restarted and ended the service's idle connections: the next request gets a new
// connection instead of an error.
TEST(QueryServicePostgres, ReplacesAConnectionTheServerEnded) {
    const testsupport::TempFolder folder;
    const std::string url = seededPostgres(folder);
    QueryService service(serviceOptions(url, kOperatorZone, "", 4));
    const protocol::Request settings(protocol::OpenRequest{"Select * From SYSDB", 1, "", ""});
    ASSERT_TRUE(std::holds_alternative<protocol::ResultSet>(service.handle(settings).body));

    testsupport::PostgresServer::shared().restart();

    const auto answer = service.handle(settings);
    if (const auto* error = std::get_if<protocol::ErrorAnswer>(&answer.body))
        FAIL() << error->message;
    EXPECT_EQ(std::get<protocol::ResultSet>(answer.body).rowCount(), 1u);
}

// The requests of one event loop share a PostgreSQL connection, each sending its statements before
// the earlier ones are answered. With one connection for the whole service, lookups, charges,
// charges that fail half-way and long opens that need the connection to themselves, all at once
// on one loop, must each get their own answer, and a failed charge must leave nothing behind.
TEST(QueryServicePostgres, RequestsOfOneLoopOnOneConnectionEachGetTheirOwnAnswer) {
    const testsupport::TempFolder folder;
    const std::string url = seededPostgres(folder);
    openDatabase(url)->executeScript("INSERT INTO MAXTABLEDB VALUES ('FULL', 2147483647)");
    QueryService service(serviceOptions(url, kOperatorZone, "", 1));
    const protocol::Response login = service.handle(protocol::Request(
        protocol::OpenRequest{"Select * From GOGAEK\nWhere G_ID = 'member01' and G_PASS = 'pass01'\n", 1, "", ""}));
    ASSERT_FALSE(login.tickets.empty());
    const auto asMember = [&](protocol::Request::Body body) {
        protocol::Request request(std::move(body));
        for (const auto& t : login.tickets)
            request.tickets.push_back(t.ticket);
        return request;
    };
    const std::string history = listingSql(Listing::History, "'member01'", "2008-01-24", "2008-01-26");
    const std::string charge = "Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = 1";
    const std::string record =
        "Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,SF_MEMO,SF_YN,SMS_DANGA,"
        "FAX_DANGA) Values( '1','member01','FAX', current_date, current_Time,'FAX','02-555-0100','a.jpg','전송', 0 "
        ",100)";
    // Fails in the database after the charge: the counter is at the top of its integer column.
    const std::string overflow =
        "Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = 'FULL') and (MAX_COUNT = 2147483647)";
    // What each kind of request must be answered with.
    struct Kind {
        protocol::Request request;
        std::function<bool(const protocol::Response&)> expected;
    };
    const auto rows = [](std::size_t count) {
        return [count](const protocol::Response& r) {
            const auto* set = std::get_if<protocol::ResultSet>(&r.body);
            return set && set->rowCount() == count;
        };
    };
    const auto counts = [](const protocol::Response& r) {
        const auto* affected = std::get_if<protocol::AffectedRows>(&r.body);
        return affected && affected->counts == std::vector<std::int64_t>{1, 1};
    };
    const auto databaseError = [](const protocol::Response& r) {
        const auto* error = std::get_if<protocol::ErrorAnswer>(&r.body);
        return error && error->code == protocol::ErrorCode::Database;
    };
    const std::vector<Kind> kinds = {
        {asMember(protocol::OpenRequest{"Select MAX_COUNT From MAXTABLEDB where TABLE_NAME = 'GOGAEK'", 1, "", ""}),
         rows(1)},
        {asMember(protocol::OpenRequest{"Select MAX_COUNT From MAXTABLEDB where TABLE_NAME = 'NOSUCH'", 1, "", ""}),
         rows(0)},
        {asMember(protocol::BatchRequest{{charge, overflow}}), databaseError},
        {asMember(protocol::OpenRequest{history, 3, "", ""}), rows(3)},
        {asMember(protocol::BatchRequest{{charge, record}}), counts},
        {asMember(protocol::OpenRequest{history, 0, "", ""}), rows(5)},
    };
    constexpr int kRequests = 240;
    std::vector<std::optional<protocol::Response>> answers(kRequests);
    asio::io_context loop;
    for (int i = 0; i < kRequests; ++i)
        asio::co_spawn(
            loop,
            [&, i]() -> asio::awaitable<void> {
                answers[i] = co_await service.answer(kinds[i % kinds.size()].request);
            },
            asio::detached);
    loop.run_for(std::chrono::seconds(60));
    int goodCharges = 0;
    for (int i = 0; i < kRequests; ++i) {
        ASSERT_TRUE(answers[i].has_value()) << "request " << i << " got no answer";
        const auto* error = std::get_if<protocol::ErrorAnswer>(&answers[i]->body);
        EXPECT_TRUE(kinds[i % kinds.size()].expected(*answers[i]))
            << "request " << i << " of kind " << i % kinds.size() << (error ? ": " + error->message : "");
        goodCharges += i % kinds.size() == 4 ? 1 : 0;
    }
    const auto balance = service.handle(protocol::Request(
        protocol::OpenRequest{"Select G_PAY From GOGAEK\nWhere G_ID = 'member01' and G_PASS = 'pass01'\n", 1, "", ""}));
    const auto* set = std::get_if<protocol::ResultSet>(&balance.body);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(render(set->value(0, 0)), std::to_string(15000 - 100 * goodCharges));
}

// Lookups that keep a loop's pipeline busy do not keep its connection from a request that needs
// one to itself: with one connection for the service, a long open is answered while they go on.
TEST(QueryServicePostgres, ALongOpenGetsTheOnlyConnectionWhileLookupsKeepComing) {
    const testsupport::TempFolder folder;
    QueryService service(serviceOptions(seededPostgres(folder), kOperatorZone, "", 1));
    const protocol::Request lookup(
        protocol::OpenRequest{"Select MAX_COUNT From MAXTABLEDB where TABLE_NAME = 'GOGAEK'", 1, "", ""});
    const protocol::Request everySetting(protocol::OpenRequest{"Select * From SYSDB", 0, "", ""});
    constexpr int kLookers = 8, kLookupsEach = 400;
    int lookupsDone = 0, lookupErrors = 0;
    std::optional<int> lookupsDoneAtTheOpen;
    asio::io_context loop;
    const auto theOpen = [&]() -> asio::awaitable<void> {
        const protocol::Response answer = co_await service.answer(everySetting);
        EXPECT_TRUE(std::holds_alternative<protocol::ResultSet>(answer.body));
        lookupsDoneAtTheOpen = lookupsDone;
    };
    // The loop has the connection already, and all lookers join its pipeline before the open comes.
    ASSERT_TRUE(std::holds_alternative<protocol::ResultSet>(service.handle(lookup).body));
    for (int i = 0; i < kLookers; ++i)
        asio::co_spawn(
            loop,
            [&, i]() -> asio::awaitable<void> {
                for (int n = 0; n < kLookupsEach; ++n) {
                    if (i == 0 && n == 20)
                        asio::co_spawn(loop, theOpen(), asio::detached);
                    const protocol::Response answer = co_await service.answer(lookup);
                    lookupErrors += std::holds_alternative<protocol::ResultSet>(answer.body) ? 0 : 1;
                    ++lookupsDone;
                }
            },
            asio::detached);
    loop.run_for(std::chrono::seconds(60));
    EXPECT_EQ(lookupErrors, 0);
    EXPECT_EQ(lookupsDone, kLookers * kLookupsEach);
    ASSERT_TRUE(lookupsDoneAtTheOpen.has_value());
    // Answered while lookups were still coming, not once they had run out; how many went before it
    // depends on how the machine schedules this thread and PostgreSQL's, so only "not all" holds.
    EXPECT_LT(*lookupsDoneAtTheOpen, kLookers * kLookupsEach - kLookers);
}

// A change waiting for a row's lock (every new member takes the same counter) holds up no lookup of
// its loop, and goes through once the lock is free.
TEST(QueryServicePostgres, AChangeWaitingForALockHoldsUpNoLookup) {
    const testsupport::TempFolder folder;
    const std::string url = seededPostgres(folder);
    QueryService service(serviceOptions(url, kOperatorZone, "", 4));
    const auto holder = openDatabase(url);
    holder->begin();
    holder->execute("UPDATE MAXTABLEDB SET MAX_COUNT = MAX_COUNT WHERE TABLE_NAME = 'GOGAEK'");
    const protocol::Request take(protocol::ExecuteRequest{
        "Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = 'GOGAEK') and (MAX_COUNT = 41)"});
    const protocol::Request lookup(
        protocol::OpenRequest{"Select MAX_COUNT From MAXTABLEDB where TABLE_NAME = 'GOGAEK'", 1, "", ""});
    constexpr int kLookups = 50;
    std::optional<protocol::Response> taken;
    int looked = 0;
    asio::io_context loop;
    asio::co_spawn(
        loop, [&]() -> asio::awaitable<void> { taken = co_await service.answer(take); }, asio::detached);
    asio::co_spawn(
        loop,
        [&]() -> asio::awaitable<void> {
            for (int i = 0; i < kLookups; ++i) {
                const protocol::Response answer = co_await service.answer(lookup);
                looked += std::holds_alternative<protocol::ResultSet>(answer.body) ? 1 : 0;
            }
        },
        asio::detached);
    const auto until = [&loop](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            loop.run_one_for(std::chrono::milliseconds(100));
    };
    until([&] { return looked == kLookups; });
    EXPECT_EQ(looked, kLookups);
    EXPECT_FALSE(taken.has_value()) << "the change did not wait for the lock";
    holder->rollback();
    until([&] { return taken.has_value(); });
    ASSERT_TRUE(taken.has_value());
    const auto* counts = std::get_if<protocol::AffectedRows>(&taken->body);
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->counts, std::vector<std::int64_t>{1});
}

} // namespace
