/*
 * Exercises the statement gate from raw SQL text to admitted statement: which texts pass, which
 * values become bound parameters, how the SQL is rendered for SQLite and PostgreSQL, and what a
 * refusal says. Small builders assemble client texts, and acceptedCases() supplies the list that
 * the admission, shape-key and random-input tests share. Most tests run against the allow-list
 * file named by FAXDBD_ALLOWLIST_PATH, so a change to that file can break them. Tests about
 * remembering texts build their own gate, since one shared gate keeps its cache from test to test.
 * The last parts cover the order of statements within one request, column sizes, errors in the
 * list itself and date parsing.
 */
#include "server/gate/SlotBinding.h"
#include "server/gate/StatementGate.h"

#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>

using namespace server;

namespace {

// A fixed clock lets tests state the exact date and time they expect wherever a statement says
// current_date or current_Time.
const ServerClock kNow{"2026-12-20", "19:30:05"};

const StatementGate& shippedGate() {
    // The function-local static loads the list once, on first use, and then serves each later
    // caller. Its cache therefore already holds texts from earlier calls, so tests that depend on
    // a first sight use freshGate() instead.
    static const StatementGate gate(AllowList::fromFile(FAXDBD_ALLOWLIST_PATH));
    return gate;
}

// The gate remembers the texts it admitted; a test that sees each text for the first time and then
// again runs both paths.
std::unique_ptr<StatementGate> freshGate(std::size_t cacheBytes = StatementGate::kDefaultCacheBytes) {
    // Each call reads and parses the list again and starts with an empty cache. cacheBytes is the
    // cap that the flood test lowers to make eviction happen.
    return std::make_unique<StatementGate>(AllowList::fromFile(FAXDBD_ALLOWLIST_PATH), cacheBytes);
}

// Compares field by field with EXPECT, so one run reports each field that differs instead of
// stopping at the first. A field added to AdmittedStatement has to be added here too, or a
// remembered copy could lose it unnoticed.
void expectSameStatement(const AdmittedStatement& a, const AdmittedStatement& b) {
    EXPECT_EQ(a.shapeKey, b.shapeKey);
    EXPECT_EQ(a.sql, b.sql);
    EXPECT_EQ(a.params, b.params);
    EXPECT_EQ(a.returnsRows, b.returnsRows);
    EXPECT_EQ(a.rule, b.rule);
    EXPECT_EQ(a.memberId, b.memberId);
    EXPECT_EQ(a.memberCount, b.memberCount);
    EXPECT_EQ(a.passwordParam, b.passwordParam);
    EXPECT_EQ(a.charge, b.charge);
    EXPECT_EQ(a.charged, b.charged);
}

// The text the client's OpenTable sends: one line per part, each ended by a line break.
std::string openTableText(const std::string& fields, const std::string& table, const std::string& where = {},
                          const std::string& order = {}) {
    // Empty where and order parts are left out along with their keyword. openTableText("G_ID",
    // "GOGAEK", "G_ID = 'a'") gives "Select G_ID From GOGAEK", a line break, "Where G_ID = 'a'"
    // and a last line break. The parts go in raw, so callers must quote and double quotes
    // themselves.
    std::string text = "Select " + fields + " From " + table + "\n";
    if (!where.empty())
        text += "Where " + where + "\n";
    if (!order.empty())
        text += "Order By " + order + "\n";
    return text;
}

// These four helpers write expected parameters briefly. The value is a string for each kind, so an
// integer is expected as its decimal digits and a date in the year-month-day form with dashes.
BoundParam text(std::string v) {
    return {ParamKind::Text, std::move(v)};
}
BoundParam integer(std::string v) {
    return {ParamKind::Integer, std::move(v)};
}
BoundParam date(std::string v) {
    return {ParamKind::Date, std::move(v)};
}
BoundParam time(std::string v) {
    return {ParamKind::Time, std::move(v)};
}

// The arguments bring their own quotes. The missing space after the first date is deliberate
// input: the text reads '2008-01-24'and SF_DATE, so the gate has to end the value at its closing
// quote and start a new word there. Both bounds are exclusive: from '2008-01-24' to '2008-01-26'
// selects the 25th alone.
std::string historyWhere(const std::string& from, const std::string& to, const std::string& id) {
    return "SF_GUBUN = 'FAX' and SF_YN <> '대기' and SF_DATE > " + from + "and SF_DATE < " + to + " And G_ID=" + id;
}
// Has two places where a closing quote runs straight into "and". The grouping is part of this
// string, so openTableText() puts it on the Where line, ahead of the Order By line.
std::string summaryWhere(const std::string& from, const std::string& to, const std::string& id) {
    return "SF_GUBUN = 'FAX' and SF_YN = '전송'and SF_DATE > " + from + "and SF_DATE < " + to + " And G_ID=" + id +
           " group By SF_DATE";
}
// Same date bounds and missing space as the history text, but on the P_DATE column and without
// fixed conditions in front.
std::string depositWhere(const std::string& from, const std::string& to, const std::string& id) {
    return "P_DATE > " + from + "and P_DATE < " + to + " And G_ID=" + id;
}
// The member's recent fax numbers, as the fax number box reads them.
std::string recentNumbersText(const std::string& id) {
    // Grouping yields each number once, and ordering by the highest SF_COUNT in each group puts
    // the number with the largest count first. Only the ID becomes a parameter, because 'FAX' and
    // '전송' belong to the shape.
    return openTableText("SF_YOU_HDP", "SF_DB",
                         "SF_GUBUN = 'FAX' and SF_YN = '전송' And G_ID = " + id + " Group By SF_YOU_HDP",
                         "Max(SF_COUNT) Desc");
}

// One client text with what the gate must make of it. The parameters are listed in the order in
// which their places appear in the statement, since the numbered placeholders are expected to
// follow that order.
struct AcceptedCase {
    std::string name;
    std::string sql;
    bool returnsRows;
    std::vector<BoundParam> params;
};

// Values are expected with doubled quotes undone: 'pa''ss' becomes pa'ss, and '''' becomes a
// single quote. Literals fixed by the shape, such as 'FAX', yield no parameter, and the clock
// words yield the values of kNow. A quoted '17' in a number place comes back as an integer. The
// member rows list seven parameters for ten columns, because the balance and the two prices are
// not bound. A new shape in the shipped list needs a case here, or the shape-key test fails.
std::vector<AcceptedCase> acceptedCases() {
    return {
        {"settings", openTableText("*", "SYSDB"), true, {}},
        {"member by login",
         openTableText("*", "GOGAEK", "G_ID = 'member01' and G_PASS = 'pa''ss'"),
         true,
         {text("member01"), text("pa'ss")}},
        {"member by Korean login",
         openTableText("*", "GOGAEK", "G_ID = '홍길동' and G_PASS = ''"),
         true,
         {text("홍길동"), text("")}},
        {"balance",
         openTableText("G_PAY", "GOGAEK", "G_ID = 'o''brien' and G_PASS = ''''"),
         true,
         {text("o'brien"), text("'")}},
        {"duplicate check", openTableText("G_ID", "GOGAEK", "G_ID = 'x'' or ''1''=''1'"), true, {text("x' or '1'='1")}},
        {"registration check", openTableText("*", "GOGAEK", "G_ID = 'new id '"), true, {text("new id ")}},
        {"Windows line breaks", "Select G_ID From GOGAEK\r\nWhere G_ID = 'a'\r\n", true, {text("a")}},
        {"send history",
         openTableText("*", "SF_DB", historyWhere("'2008-01-24'", "'2008-01-26'", "'abc'"),
                       "SF_DATE Desc,SF_TIME Desc"),
         true,
         {date("2008-01-24"), date("2008-01-26"), text("abc")}},
        {"send history, slashes and leap day",
         openTableText("*", "SF_DB", historyWhere("'2008/2/29'", "'2008/3/1'", "'김''s'"), "SF_DATE Desc,SF_TIME Desc"),
         true,
         {date("2008-02-29"), date("2008-03-01"), text("김's")}},
        {"send summary",
         openTableText("SF_DATE,Count(SF_YN),sum(FAX_DANGA)", "SF_DB",
                       summaryWhere("'2008-01-24'", "'2008-01-26'", "'abc'"), "SF_DATE Desc"),
         true,
         {date("2008-01-24"), date("2008-01-26"), text("abc")}},
        {"deposits",
         openTableText("*", "SF_PAY", depositWhere("'2007.12.31'", "'2008.01.02'", "''"), "P_DATE Desc,P_TIME Desc"),
         true,
         {date("2007-12-31"), date("2008-01-02"), text("")}},
        {"recent fax numbers", recentNumbersText("'김''s'"), true, {text("김's")}},
        {"counter read", "Select MAX_COUNT From MAXTABLEDB where TABLE_NAME = 'GOGAEK'", true, {text("GOGAEK")}},
        {"counter increment",
         "Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = 'GOGAEK') and (MAX_COUNT = 41)",
         false,
         {text("GOGAEK"), integer("41")}},
        {"charge",
         "Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = 17",
         false,
         {integer("100"), integer("17")}},
        {"charge of nothing",
         "Update GOGAEK Set G_PAY = G_PAY - (0) Where G_COUNT = 2147483647",
         false,
         {integer("0"), integer("2147483647")}},
        {"send row",
         "Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,SF_MEMO,SF_YN,SMS_DANGA,"
         "FAX_DANGA) Values( '17','member01','FAX', current_date, current_Time,'FAX','02-123-4567',"
         "'C:\\팩스\\it''s.bmp','전송', 0 ,200)",
         false,
         {integer("17"), text("member01"), date(kNow.date), time(kNow.time), text("02-123-4567"),
          text("C:\\팩스\\it's.bmp"), integer("200")}},
        {"member row",
         "Insert Into GOGAEK (G_COUNT,G_ID,G_PASS,G_NAME,G_HDP,G_EMAIL,G_DATE,G_PAY,G_SMS_DANGA,G_FAX_DANGA) Values( "
         "42,'member01','p''w','(주)팩스','010-1234-5678','', current_date ,3000,12.5,100 )",
         false,
         {integer("42"), text("member01"), text("p'w"), text("(주)팩스"), text("010-1234-5678"), text(""),
          date(kNow.date)}},
        {"member row, negative balance and exponents",
         "Insert Into GOGAEK (G_COUNT,G_ID,G_PASS,G_NAME,G_HDP,G_EMAIL,G_DATE,G_PAY,G_SMS_DANGA,G_FAX_DANGA) Values( "
         "43,'a','b','c','d','e', CURRENT_DATE ,-5,1E20,1.5E-5 )",
         false,
         {integer("43"), text("a"), text("b"), text("c"), text("d"), text("e"), date(kNow.date)}},
        {"profile",
         "UPDATE GOGAEK Set G_PASS='new''pw',G_NAME='이름',G_HDP='010',G_EMAIL='a@b.kr'Where G_ID='member01'",
         false,
         {text("new'pw"), text("이름"), text("010"), text("a@b.kr"), text("member01")}},
        {"profile, empty e-mail",
         "UPDATE GOGAEK Set G_PASS=' ',G_NAME=' ',G_HDP=' ',G_EMAIL=''Where G_ID='x'",
         false,
         {text(" "), text(" "), text(" "), text(""), text("x")}},
    };
}

// Runs the whole list twice through one gate, so the second pass meets texts the gate has already
// admitted. Both dialects are asked for within each pass, which would expose a cache that handed
// the SQLite rendering to a PostgreSQL request.
TEST(StatementGate, AdmitsEveryClientStatementWithItsValues) {
    const auto gate = freshGate();
    // The traces nest, so a failure message shows the pass and the case name together.
    for (const char* sight : {"first sight", "seen before"}) {
        SCOPED_TRACE(sight);
        for (const auto& c : acceptedCases()) {
            SCOPED_TRACE(c.name);
            for (const Dialect dialect : {Dialect::SQLite, Dialect::PostgreSQL}) {
                const AdmittedStatement admitted = gate->admit(c.sql, dialect, kNow);
                EXPECT_EQ(admitted.returnsRows, c.returnsRows);
                EXPECT_EQ(admitted.params, c.params);
                // The same as a gate that never saw the text, in the dialect asked for.
                expectSameStatement(admitted, freshGate()->admit(c.sql, dialect, kNow));
            }
        }
    }
}

// A remembered statement takes the clock of the request at hand; a shape without a clock place
// never reads it.
TEST(StatementGate, ClockPlacesTakeEachRequestsClockAndOnlyThoseReadIt) {
    // Static, so the reader lambda can change it without a capture. It counts how often the clock
    // is really read.
    static int reads = 0;
    // Each reading differs from the one before: the first gives 2027-01-01 and 08:00:01, the
    // second 2027-01-02 and 08:00:02. A stale value kept in the cache therefore shows up as a
    // wrong digit.
    const RequestClock::Reader reader = [] {
        ++reads;
        return ServerClock{"2027-01-0" + std::to_string(reads), "08:00:0" + std::to_string(reads)};
    };
    const auto gate = freshGate();
    // Of its parameters, 0 is the G_COUNT value and 1 the G_ID value. The literal 'FAX' takes no
    // place, which leaves the date at index 2 and the time at index 3.
    const std::string send = "Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,SF_MEMO,"
                             "SF_YN,SMS_DANGA,FAX_DANGA) Values( '17','a','FAX', current_date, current_Time,'FAX','1',"
                             "'2','전송', 0 ,200)";
    // The gate outlives the loop while the clock is new in each round. Rounds 2 and 3 thus find
    // the text remembered, yet must show the new day and time.
    for (int request = 1; request <= 3; ++request) {
        const RequestClock clock(reader);
        const auto admitted = gate->admit(send, Dialect::SQLite, clock);
        const std::string n = std::to_string(request);
        EXPECT_EQ(admitted.params[2], date("2027-01-0" + n));
        EXPECT_EQ(admitted.params[3], time("08:00:0" + n));
        // A second statement of the same request sees the same instant.
        EXPECT_EQ(gate->admit(send, Dialect::SQLite, clock).params[3], time("08:00:0" + n));
        // Two admissions with a date and a time each make four clock places per round, but the
        // count may rise by only one. Date and time taken from separate readings could fall on
        // different sides of midnight.
        EXPECT_EQ(reads, request);
    }
    // Neither of the next two statements has a clock place, so the count must stay at the 3
    // readings made by the loop.
    const RequestClock unread(reader);
    gate->admit("Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = 17", Dialect::SQLite, unread);
    gate->admit(openTableText("*", "SYSDB"), Dialect::PostgreSQL, unread);
    EXPECT_EQ(reads, 3);
}

// Texts that differ only in their values are each remembered, within the cap: a flood of them
// cannot grow the server, and what was pushed out is admitted anew just the same.
TEST(StatementGate, AFloodOfDistinctTextsStaysWithinTheCacheCap) {
    // Each generated text is longer than 90 bytes, so 20000 of them come to over 1.8 million bytes
    // against a cap of 65536. Eviction has to happen many times over.
    constexpr std::size_t kCap = 64 * 1024;
    const auto gate = freshGate(kCap);
    // Puts n into both the text and the number place, which makes each text distinct while all
    // share one shape.
    const auto counterUpdate = [](int n) {
        return "Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = 'T" + std::to_string(n) +
               "') and (MAX_COUNT = " + std::to_string(n) + ")";
    };
    // Alternating the dialect makes entries of both count against the same cap. ASSERT stops at
    // the first overrun, where EXPECT could report thousands of them.
    for (int n = 0; n < 20000; ++n) {
        gate->admit(counterUpdate(n), n % 2 ? Dialect::SQLite : Dialect::PostgreSQL, kNow);
        ASSERT_LE(gate->cachedBytes(), kCap) << "after " << n;
    }
    // The upper bound alone would also hold for a cache that stored nothing or dropped everything
    // when full. This lower bound rules that out.
    EXPECT_GT(gate->cachedBytes(), kCap / 2) << "the cache holds the recent texts";
    // 0 and 1 are the oldest texts and 19999 is the newest, so both ends of the eviction order are
    // asked for again.
    for (const int n : {0, 1, 19999}) {
        const auto admitted = gate->admit(counterUpdate(n), Dialect::SQLite, kNow);
        EXPECT_EQ(admitted.params,
                  (std::vector<BoundParam>{text("T" + std::to_string(n)), integer(std::to_string(n))}));
    }
    // A text far longer than any the client sends is not remembered at all.
    const auto roomy = freshGate();
    // The value is only a third of the cacheable length. The spaces appended after the closing
    // quote are what push the whole text over that limit, so the statement remains admissible and
    // only the remembering is refused.
    const std::string part(StatementCache::kMaxCachedText / 3, 'x');
    const std::string idTaken =
        "Select G_ID From GOGAEK Where G_ID = '" + part + "'" + std::string(StatementCache::kMaxCachedText, ' ');
    EXPECT_EQ(roomy->admit(idTaken, Dialect::SQLite, kNow).params[0], text(part));
    // The long text was admitted, yet the count stays at zero. The short statement that follows is
    // the counter-check: it raises the count on the same gate, so zero was not just a cache that
    // was switched off.
    EXPECT_EQ(roomy->cachedBytes(), 0u);
    roomy->admit(counterUpdate(1), Dialect::SQLite, kNow);
    EXPECT_GT(roomy->cachedBytes(), 0u);
}

// Each shape says which member its places name and what the guard does with it.
TEST(StatementGate, DeclaresTheMemberItsPlacesName) {
    // The ID and the count are separate optionals because a shape may name its member by either,
    // by both or not at all. passwordParam is a zero-based index into the bound parameters, not a
    // column position.
    struct Declared {
        std::string sql;
        GuardRule rule;
        std::optional<std::string> id;
        std::optional<std::int64_t> count;
        std::optional<std::size_t> passwordParam;
    };
    // A charge names the member by count 17 alone, while a send row carries both the ID and the
    // count. The duplicate check compares G_ID but is public, so it declares no member. The
    // password index depends on the shape: 1 in a login, after the ID; 2 in a registration, after
    // the count and the ID; 0 in a profile update, where the password is set first.
    const std::vector<Declared> cases = {
        {openTableText("*", "SYSDB"), GuardRule::Public, {}, {}, {}},
        {openTableText("*", "GOGAEK", "G_ID = 'a' and G_PASS = 'b'"), GuardRule::Login, "a", {}, 1},
        {openTableText("G_PAY", "GOGAEK", "G_ID = 'a' and G_PASS = 'b'"), GuardRule::Login, "a", {}, 1},
        {openTableText("G_ID", "GOGAEK", "G_ID = 'a'"), GuardRule::Public, {}, {}, {}},
        {openTableText("*", "GOGAEK", "G_ID = 'a'"), GuardRule::Masked, "a", {}, {}},
        {openTableText("*", "SF_PAY", depositWhere("'2008-01-01'", "'2008-01-02'", "'a'"), "P_DATE Desc,P_TIME Desc"),
         GuardRule::Member,
         "a",
         {},
         {}},
        {recentNumbersText("'a'"), GuardRule::Member, "a", {}, {}},
        {"Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = 17", GuardRule::Member, {}, 17, {}},
        {"Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,SF_MEMO,SF_YN,SMS_DANGA,"
         "FAX_DANGA) Values( '17','a','FAX', current_date, current_Time,'FAX','1','2','전송', 0 ,200)",
         GuardRule::Member,
         "a",
         17,
         {}},
        {"Insert Into GOGAEK (G_COUNT,G_ID,G_PASS,G_NAME,G_HDP,G_EMAIL,G_DATE,G_PAY,G_SMS_DANGA,G_FAX_DANGA) Values( "
         "42,'a','b','c','d','', current_date ,3000,20,100 )",
         GuardRule::Register, "a", 42, 2},
        {"UPDATE GOGAEK Set G_PASS='b',G_NAME='c',G_HDP='d',G_EMAIL=''Where G_ID='a'", GuardRule::Profile, "a", {}, 0},
        {"Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = 'GOGAEK') and (MAX_COUNT = 41)",
         GuardRule::Public,
         {},
         {},
         {}},
    };
    const auto gate = freshGate();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // The result is dropped on purpose. This call only makes the gate remember the text, so
        // the checks below look at what the cache returns.
        gate->admit(c.sql, Dialect::SQLite, kNow);
        const AdmittedStatement admitted = gate->admit(c.sql, Dialect::SQLite, kNow); // the remembered one
        EXPECT_EQ(admitted.rule, c.rule);
        EXPECT_EQ(admitted.memberId, c.id);
        EXPECT_EQ(admitted.memberCount, c.count);
        EXPECT_EQ(admitted.passwordParam, c.passwordParam);
    }
}

// The prices and the starting balance of a new member come from the settings row, whatever the
// statement carries.
TEST(StatementGate, RegistrationTakesItsPricesFromTheSettingsRow) {
    // The three amounts 1E300, 20 and -100 do not reach the rendered SQL. Placeholders $1 to $7
    // cover G_COUNT through G_DATE, and subselects on SYSDB take the place of the last three
    // values. The amounts still have to be readable numbers: the refusal test shows 1E999 turned
    // away in the same place.
    const std::string sql =
        "Insert Into GOGAEK (G_COUNT,G_ID,G_PASS,G_NAME,G_HDP,G_EMAIL,G_DATE,G_PAY,G_SMS_DANGA,G_FAX_DANGA) Values( "
        "42,'a','b','c','d','', current_date ,1E300,20,-100 )";
    EXPECT_EQ(shippedGate().admit(sql, Dialect::PostgreSQL, kNow).sql,
              "Insert Into GOGAEK (G_COUNT, G_ID, G_PASS, G_NAME, G_HDP, G_EMAIL, G_DATE, G_PAY, G_SMS_DANGA, "
              "G_FAX_DANGA) Values ($1, $2, $3, $4, $5, $6, $7, (SELECT M_SEVICE_SMS_PAY FROM SYSDB LIMIT 1), "
              "(SELECT M_GIBON_SMS_DANGA FROM SYSDB LIMIT 1), (SELECT M_GIBON_FAX_DANGA FROM SYSDB LIMIT 1))");
}

// Values in the refused texts carry the marker word SECRET wherever the case allows it. Finding
// that word in a refusal message means that a value leaked into it. Cases without the marker check
// only that the text is refused.
TEST(StatementGate, RefusesEverythingElseWithoutQuotingValues) {
    // An admissible login condition. The cases that append to it therefore fail because of what
    // was added and not because of the condition itself.
    const std::string member = "G_ID = 'SECRET' and G_PASS = 'SECRET'";
    // Most cases sit just beside an accepted statement. 2147483648 is one more than the largest
    // accepted key, and -2147483649 one less than the smallest 32-bit number. 4294967297 is 2^32 +
    // 1, which would turn into 1 if cut to 32 bits. SECRET plus 35 letters makes 41 bytes for a
    // column of 40. The NUL case passes the length 20, 19 characters and the NUL, because a string
    // built from the bare literal would end before it.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"line comment", openTableText("*", "GOGAEK", member + " -- trailing")},
        {"block comment", openTableText("*", "GOGAEK", member + " /* x */")},
        {"comment hiding the password check", openTableText("*", "GOGAEK", "G_ID = 'SECRET'--' and G_PASS = ''")},
        {"stacked statements", openTableText("*", "GOGAEK", member) + "; DELETE From GOGAEK"},
        {"trailing semicolon", "Select * From SYSDB;"},
        {"other table", openTableText("*", "SQLITE_MASTER")},
        {"other column", openTableText("M_MY_PS", "SYSDB")},
        {"delete", "Delete From GOGAEK Where G_ID = 'SECRET'"},
        {"drop", "DROP TABLE GOGAEK"},
        {"attach", "ATTACH DATABASE 'SECRET' AS x"},
        {"pragma", "PRAGMA table_info('SECRET')"},
        {"quote break-out", openTableText("*", "GOGAEK", "G_ID = 'SECRET' or '1'='1'")},
        {"extra or condition", openTableText("*", "GOGAEK", member + " or G_PAY > 0")},
        {"union", openTableText("*", "GOGAEK", member + " UNION Select * From SYSDB")},
        {"unterminated quote", openTableText("*", "GOGAEK", "G_ID = 'SECRET and G_PASS = 'x")},
        {"NUL byte", std::string("Select * From SYSDB\0", 20)},
        {"quoted name", "Select * From \"SYSDB\""},
        {"text where a number goes", "Update GOGAEK Set G_PAY = G_PAY - ('SECRET') Where G_COUNT = 17"},
        {"negative charge", "Update GOGAEK Set G_PAY = G_PAY - (-100) Where G_COUNT = 17"},
        {"fractional charge", "Update GOGAEK Set G_PAY = G_PAY - (1.5) Where G_COUNT = 17"},
        {"charge without parentheses", "Update GOGAEK Set G_PAY = G_PAY - 100 Where G_COUNT = 17"},
        {"charge of every member", "Update GOGAEK Set G_PAY = G_PAY - (100)"},
        {"key beyond 32 bits", "Update GOGAEK Set G_PAY = G_PAY - (1) Where G_COUNT = 2147483648"},
        {"charge beyond 64 bits", "Update GOGAEK Set G_PAY = G_PAY - (9223372036854775808) Where G_COUNT = 1"},
        {"charge beyond 31 bits", "Update GOGAEK Set G_PAY = G_PAY - (2147483648) Where G_COUNT = 1"},
        {"charge of the largest 64-bit number",
         "Update GOGAEK Set G_PAY = G_PAY - (9223372036854775807) Where G_COUNT = 1"},
        {"send row of an amount beyond 31 bits",
         "Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,SF_MEMO,SF_YN,SMS_DANGA,"
         "FAX_DANGA) Values( '17','SECRET','FAX', current_date, current_Time,'FAX','1','2','전송', 0 ,2147483648)"},
        {"send row of a negative amount",
         "Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,SF_MEMO,SF_YN,SMS_DANGA,"
         "FAX_DANGA) Values( '17','SECRET','FAX', current_date, current_Time,'FAX','1','2','전송', 0 ,-1)"},
        {"name over its column's size", "UPDATE GOGAEK Set G_PASS='a',G_NAME='SECRET" + std::string(35, 'x') +
                                            "',G_HDP='010',G_EMAIL=''Where G_ID='a'"},
        {"counter beyond 32 bits",
         "Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = 'SECRET') and (MAX_COUNT = -2147483649)"},
        {"balance beyond every float",
         "Insert Into GOGAEK (G_COUNT,G_ID,G_PASS,G_NAME,G_HDP,G_EMAIL,G_DATE,G_PAY,G_SMS_DANGA,G_FAX_DANGA) Values( "
         "42,'SECRET','SECRET','SECRET','SECRET','', current_date ,1E999,20,100 )"},
        {"fax price beyond every float",
         "Insert Into GOGAEK (G_COUNT,G_ID,G_PASS,G_NAME,G_HDP,G_EMAIL,G_DATE,G_PAY,G_SMS_DANGA,G_FAX_DANGA) Values( "
         "42,'SECRET','SECRET','SECRET','SECRET','', current_date ,0,20,-1E400 )"},
        {"text value over 4 KiB", "UPDATE GOGAEK Set G_PASS='SECRET',G_NAME='SECRET" +
                                      std::string(kMaxTextValueBytes, 'x') +
                                      "',G_HDP='010',G_EMAIL=''Where G_ID='SECRET'"},
        {"send-row key beyond 32 bits",
         "Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,SF_MEMO,SF_YN,SMS_DANGA,"
         "FAX_DANGA) Values( '4294967297','SECRET','FAX', current_date, current_Time,'FAX','1','2','전송', 0 ,200)"},
        {"number running into a name", "Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = 17or"},
        {"send row of another status",
         "Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,SF_MEMO,SF_YN,SMS_DANGA,"
         "FAX_DANGA) Values( '17','SECRET','FAX', current_date, current_Time,'FAX','1','2','대기', 0 ,200)"},
        {"send row with a key that is no number",
         "Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,SF_MEMO,SF_YN,SMS_DANGA,"
         "FAX_DANGA) Values( 'SECRET','a','FAX', current_date, current_Time,'FAX','1','2','전송', 0 ,200)"},
        {"recent numbers of every member",
         openTableText("SF_YOU_HDP", "SF_DB", "SF_GUBUN = 'FAX' and SF_YN = '전송' Group By SF_YOU_HDP",
                       "Max(SF_COUNT) Desc")},
        {"recent numbers with their memos",
         openTableText("SF_YOU_HDP, SF_MEMO", "SF_DB",
                       "SF_GUBUN = 'FAX' and SF_YN = '전송' And G_ID = 'SECRET' Group By SF_YOU_HDP",
                       "Max(SF_COUNT) Desc")},
        {"history that shows waiting rows",
         openTableText("*", "SF_DB", historyWhere("'2008-01-24'", "'2008-01-26'", "'SECRET'") + " or 1=1",
                       "SF_DATE Desc,SF_TIME Desc")},
        {"history with a date that is no date",
         openTableText("*", "SF_DB", historyWhere("'SECRET'", "'2008-01-26'", "'abc'"), "SF_DATE Desc,SF_TIME Desc")},
        {"history with no such day", openTableText("*", "SF_DB", historyWhere("'2007-02-29'", "'2008-01-26'", "'abc'"),
                                                   "SF_DATE Desc,SF_TIME Desc")},
        {"invalid UTF-8 in a text", openTableText("*", "GOGAEK", "G_ID = '\xC0\xAF' and G_PASS = 'SECRET'")},
        {"empty text", " \n\t"},
        {"too long",
         openTableText("*", "GOGAEK", "G_ID = '" + std::string(kMaxStatementBytes, 'a') + "' and G_PASS = 'SECRET'")},
    };
    // One gate sees each refused text twice. A text that was remembered before its check failed
    // would slip through on the second pass.
    const auto gate = freshGate();
    for (const char* sight : {"first sight", "seen before"}) {
        SCOPED_TRACE(sight);
        for (const auto& [name, sql] : refused) {
            SCOPED_TRACE(name);
            // Only GateRefusal is caught. Any other exception escapes and fails the test, so
            // refusing by accident, through some unrelated error, does not count.
            try {
                gate->admit(sql, Dialect::SQLite, kNow);
                ADD_FAILURE() << "admitted";
            } catch (const GateRefusal& e) {
                EXPECT_EQ(std::string_view(e.what()).find("SECRET"), std::string_view::npos) << e.what();
            }
        }
    }
}

// Pins the full message for a shape that is not on the list. Keywords appear in upper case, the
// quoted value becomes ? and each bare number becomes #, so 1 = 1 reads # = #. The operator can
// see what was asked without seeing the value.
TEST(StatementGate, RefusalNamesTheShapeForTheOperatorsLog) {
    try {
        shippedGate().admit("Select M_MY_PS From SYSDB Where M_MM_ID = 'SECRET' and 1 = 1", Dialect::SQLite, kNow);
        ADD_FAILURE() << "admitted";
    } catch (const GateRefusal& e) {
        EXPECT_STREQ(
            e.what(),
            "statement refused: its shape is not on the allow-list: SELECT M_MY_PS FROM SYSDB WHERE M_MM_ID = ? "
            "AND # = #");
    }
}

// The two texts differ in case, spacing, line breaks and values, yet must share key and SQL. Equal
// SQL also shows that the rendering uses the spelling of the list and not that of the sender. The
// -3 is accepted as a count here, whereas a negative charge is refused elsewhere.
TEST(StatementGate, ShapeKeyIgnoresValuesCaseAndLayoutButNotDialect) {
    const std::string a = "Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = 17";
    const std::string b = "update gogaek\nset g_pay=g_pay-(5)  where G_COUNT = -3";
    const auto sqliteA = shippedGate().admit(a, Dialect::SQLite, kNow);
    const auto sqliteB = shippedGate().admit(b, Dialect::SQLite, kNow);
    const auto pgA = shippedGate().admit(a, Dialect::PostgreSQL, kNow);
    EXPECT_EQ(sqliteA.shapeKey, sqliteB.shapeKey);
    EXPECT_EQ(sqliteA.sql, sqliteB.sql);
    EXPECT_EQ(sqliteB.params, (std::vector<BoundParam>{integer("5"), integer("-3")}));
    EXPECT_NE(sqliteA.shapeKey, pgA.shapeKey);

    // Several cases share a shape, such as the two send histories, so duplicates are removed
    // before counting.
    std::vector<std::string> keys;
    for (const auto& c : acceptedCases())
        keys.push_back(shippedGate().admit(c.sql, Dialect::SQLite, kNow).shapeKey);
    // std::unique only drops equal neighbours, so the keys must be sorted first. The number left
    // over has to equal the number of shapes in the list, which fails as soon as the list holds a
    // shape that no accepted case uses.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(static_cast<std::size_t>(std::unique(keys.begin(), keys.end()) - keys.begin()),
              shippedGate().allowList().shapes().size())
        << "every shape on the list is a client statement";
}

// Checks complete SQL strings, so a change in spacing or letter case of the list shows up here as
// well.
TEST(StatementGate, RendersPlaceholdersAliasesAndClockPerDialect) {
    struct Rendering {
        std::string sql;
        std::string sqlite;
        std::string postgres;
    };
    // SQLite places are written ?1, ?2 and PostgreSQL places $1, $2, while the rest of the text is
    // the same. Count and sum in the select list gain the aliases "COUNT" and "SUM"; Max in the
    // Order By gains none. Clock words turn into ordinary places: in the send row they are numbers
    // 3 and 4. Constants of the shape, such as 'FAX' and 0, stay in the text.
    const std::vector<Rendering> renderings = {
        {openTableText("SF_DATE,Count(SF_YN),sum(FAX_DANGA)", "SF_DB",
                       summaryWhere("'2008-01-24'", "'2008-01-26'", "'abc'"), "SF_DATE Desc"),
         "Select SF_DATE, Count(SF_YN) AS \"COUNT\", sum(FAX_DANGA) AS \"SUM\" From SF_DB Where SF_GUBUN = 'FAX' and "
         "SF_YN = '전송' and SF_DATE > ?1 and SF_DATE < ?2 And G_ID = ?3 group By SF_DATE Order By SF_DATE Desc",
         "Select SF_DATE, Count(SF_YN) AS \"COUNT\", sum(FAX_DANGA) AS \"SUM\" From SF_DB Where SF_GUBUN = 'FAX' and "
         "SF_YN = '전송' and SF_DATE > $1 and SF_DATE < $2 And G_ID = $3 group By SF_DATE Order By SF_DATE Desc"},
        {"Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,SF_MEMO,SF_YN,SMS_DANGA,"
         "FAX_DANGA) Values( '1','a','FAX', current_date, current_Time,'FAX','b','c','전송', 0 ,2)",
         "Insert Into SF_DB (G_COUNT, G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, SF_YN, "
         "SMS_DANGA, FAX_DANGA) Values (?1, ?2, 'FAX', ?3, ?4, 'FAX', ?5, ?6, '전송', 0, ?7)",
         "Insert Into SF_DB (G_COUNT, G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, SF_YN, "
         "SMS_DANGA, FAX_DANGA) Values ($1, $2, 'FAX', $3, $4, 'FAX', $5, $6, '전송', 0, $7)"},
        {recentNumbersText("'abc'"),
         "Select SF_YOU_HDP From SF_DB Where SF_GUBUN = 'FAX' and SF_YN = '전송' And G_ID = ?1 Group By SF_YOU_HDP "
         "Order By Max(SF_COUNT) Desc",
         "Select SF_YOU_HDP From SF_DB Where SF_GUBUN = 'FAX' and SF_YN = '전송' And G_ID = $1 Group By SF_YOU_HDP "
         "Order By Max(SF_COUNT) Desc"},
        {"Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = 17",
         "Update GOGAEK Set G_PAY = G_PAY - (?1) Where G_COUNT = ?2",
         "Update GOGAEK Set G_PAY = G_PAY - ($1) Where G_COUNT = $2"},
    };
    for (const auto& r : renderings) {
        EXPECT_EQ(shippedGate().admit(r.sql, Dialect::SQLite, kNow).sql, r.sqlite);
        EXPECT_EQ(shippedGate().admit(r.sql, Dialect::PostgreSQL, kNow).sql, r.postgres);
    }
}

// Uses a one-shape list of its own to cover three situations at once. count(*) keeps the name n it
// was given, the nested max(sum(G_PAY)) gets no alias, and the plain sum(G_PAY) gets "SUM". The
// mixed case of the request disappears, since the output follows the list.
TEST(StatementGate, NamedAggregatesKeepTheirNames) {
    const StatementGate gate(
        AllowList::fromText("public: Select count(*) AS n, max(sum(G_PAY)), sum(G_PAY) From GOGAEK\n"));
    EXPECT_EQ(gate.admit("select COUNT(*) as n, MAX(SUM(g_pay)), SUM(G_PAY) from gogaek", Dialect::SQLite, kNow).sql,
              "Select count(*) AS n, max(sum(G_PAY)), sum(G_PAY) AS \"SUM\" From GOGAEK");
}

// The default count matches that of sendRowText(), so a charge and a row built with the same
// amount belong together unless a test says otherwise.
std::string chargeText(const std::string& amount, const std::string& count = "17") {
    return "Update GOGAEK Set G_PAY = G_PAY - (" + amount + ") Where G_COUNT = " + count;
}

// The count is sent in quotes and the amount without, as in the client's send row. number and memo
// are parameters because the column-size test varies them.
std::string sendRowText(const std::string& amount, const std::string& count = "17", const std::string& number = "02-1",
                        const std::string& memo = "a.jpg") {
    return "Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,SF_MEMO,SF_YN,SMS_DANGA,"
           "FAX_DANGA) Values( '" +
           count + "','a','FAX', current_date, current_Time,'FAX','" + number + "','" + memo + "','전송', 0 ," +
           amount + ")";
}

// A send row is written only with its charge: in the same request, directly after the charge of
// the same member and amount, as the client sends each recipient of a fax.
TEST(StatementGate, ASendRowRunsOnlyDirectlyAfterItsMembersChargeOfTheSameAmount) {
    // Here admitted is the verdict on the request as a whole. Each statement is admissible taken
    // alone, so a false comes only from the order and pairing that checkRequest() looks at.
    struct Request {
        std::string name;
        std::vector<std::string> statements;
        bool admitted;
    };
    // A charge covers one row: with three recipients the pairs repeat, and a second row after the
    // same charge is refused because it follows a row. Even a harmless read between the two breaks
    // the pair. An amount of 0 does not excuse a row from having its charge. 2147483647 is the
    // largest amount a single statement may carry.
    const std::vector<Request> requests = {
        {"one recipient", {chargeText("100"), sendRowText("100")}, true},
        {"three recipients",
         {chargeText("100"), sendRowText("100"), chargeText("100"), sendRowText("100"), chargeText("100"),
          sendRowText("100")},
         true},
        {"a price of 0", {chargeText("0"), sendRowText("0")}, true},
        {"the largest amount", {chargeText("2147483647"), sendRowText("2147483647")}, true},
        {"a charge alone lowers only the member's own balance", {chargeText("100")}, true},
        {"a send row alone", {sendRowText("100")}, false},
        {"a send row at 0 alone", {sendRowText("0")}, false},
        {"the row before its charge", {sendRowText("100"), chargeText("100")}, false},
        {"a row of another amount", {chargeText("100"), sendRowText("1")}, false},
        {"a row of another member", {chargeText("100", "17"), sendRowText("100", "18")}, false},
        {"two rows for one charge", {chargeText("100"), sendRowText("100"), sendRowText("100")}, false},
        {"a statement between the charge and its row",
         {chargeText("100"), "Select MAX_COUNT From MAXTABLEDB where TABLE_NAME = 'GOGAEK'", sendRowText("100")},
         false},
    };
    const auto gate = freshGate();
    for (const auto& request : requests) {
        SCOPED_TRACE(request.name);
        std::vector<AdmittedStatement> admitted;
        // Admission happens outside the EXPECT macros. If admit() itself refused a statement, the
        // exception would fail the test instead of passing for the refusal expected from
        // checkRequest().
        for (const std::string& sql : request.statements)
            admitted.push_back(gate->admit(sql, Dialect::SQLite, kNow));
        if (request.admitted) {
            EXPECT_NO_THROW(StatementGate::checkRequest(admitted));
        } else {
            EXPECT_THROW(StatementGate::checkRequest(admitted), GateRefusal);
        }
    }
}

// Every text stored into a column of a set size is held to it, counted in code page 949 bytes: an
// ASCII character takes one, a Korean syllable two, and so does a character the code page lacks.
TEST(StatementGate, StoredTextsAreHeldToTheirColumnsSizesInCodePage949Bytes) {
    // One value place to be filled up to its limit. The column name and the size must match the
    // list, because both are compared with the refusal message.
    struct Place {
        std::string column;
        std::size_t size;
        std::function<std::string(const std::string&)> statement; // with the value in the place
    };
    // Returns a builder for the place with index at, counted from 0 at G_ID to 4 at G_EMAIL. The
    // inner lambda holds its own copy of at, which it needs because it outlives the call that made
    // it. The other places keep one-letter values, so only the place under test can be too long.
    const auto registration = [](int at) {
        return [at](const std::string& value) {
            std::array<std::string, 5> v = {"a", "b", "c", "d", "e"};
            v[static_cast<std::size_t>(at)] = value;
            return "Insert Into GOGAEK (G_COUNT,G_ID,G_PASS,G_NAME,G_HDP,G_EMAIL,G_DATE,G_PAY,G_SMS_DANGA,"
                   "G_FAX_DANGA) Values( 42,'" +
                   v[0] + "','" + v[1] + "','" + v[2] + "','" + v[3] + "','" + v[4] + "', current_date ,0,20,100 )";
        };
    };
    // The same idea for the profile update, with index 0 at G_PASS and 3 at G_EMAIL. The G_ID of
    // this statement is compared and not stored, so it has no index here.
    const auto profile = [](int at) {
        return [at](const std::string& value) {
            std::array<std::string, 4> v = {"a", "b", "c", "d"};
            v[static_cast<std::size_t>(at)] = value;
            return "UPDATE GOGAEK Set G_PASS='" + v[0] + "',G_NAME='" + v[1] + "',G_HDP='" + v[2] + "',G_EMAIL='" +
                   v[3] + "'Where G_ID='a'";
        };
    };
    // The password, name, phone and e-mail columns appear twice, since they can be written by
    // registration and by the profile update. The limits must agree on both ways in.
    const std::vector<Place> places = {
        {"G_ID", 20, registration(0)},
        {"G_PASS", 20, registration(1)},
        {"G_NAME", 40, registration(2)},
        {"G_HDP", 20, registration(3)},
        {"G_EMAIL", 30, registration(4)},
        {"G_PASS", 20, profile(0)},
        {"G_NAME", 40, profile(1)},
        {"G_HDP", 20, profile(2)},
        {"G_EMAIL", 30, profile(3)},
        {"SF_YOU_HDP", 20, [](const std::string& v) { return sendRowText("100", "17", v); }},
        {"SF_MEMO", 100, [](const std::string& v) { return sendRowText("100", "17", "02-1", v); }},
    };
    // Repeats whole characters given as UTF-8 strings. The fill constructor of std::string repeats
    // a single byte and could not do this for a syllable of three bytes.
    const auto repeated = [](const std::string& piece, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    const auto gate = freshGate();
    for (const Place& place : places) {
        // The column alone would be ambiguous, as G_PASS occurs in two statements. The first 16
        // characters, "Insert Into GOGA" or "UPDATE GOGAEK Se", tell them apart.
        SCOPED_TRACE(place.column + " of " + place.statement("@").substr(0, 16));
        // The sizes in the table are all even, so this many two-byte characters fill the column
        // exactly. An odd size would need different expectations below.
        const std::size_t half = place.size / 2;
        // One letter at each end around half - 1 syllables: for size 20 that is 1 + 18 + 1 = 20
        // bytes, again an exact fit. The syllables now start at odd offsets, unlike in the value
        // made of syllables alone.
        std::string edged = "x";
        edged.append(repeated("가", half - 1)).append("x");
        // For a column of 20, ten syllables take 30 bytes in UTF-8 but 20 in the code page, so
        // they must pass. Counting UTF-8 bytes would refuse them, and counting characters would
        // let through twenty. Each full value is followed by one that is a single byte longer and
        // must fail.
        const std::vector<std::pair<std::string, bool>> values = {
            {std::string(place.size, 'x'), true},
            {std::string(place.size + 1, 'x'), false},
            {repeated("가", half), true}, // three bytes each in UTF-8
            {repeated("가", half) + "x", false},
            {edged, true},
            {repeated("\U0001F600", half), true}, // not in the code page: two bytes each
            {repeated("\U0001F600", half) + "x", false},
        };
        for (const auto& [value, fits] : values) {
            SCOPED_TRACE(value);
            try {
                gate->admit(place.statement(value), Dialect::PostgreSQL, kNow);
                EXPECT_TRUE(fits) << "admitted";
            } catch (const GateRefusal& e) {
                // The whole message is compared, so a value refused for another reason does not
                // pass. It names the column and the limit but leaves out the text itself.
                EXPECT_FALSE(fits) << e.what();
                EXPECT_EQ(std::string(e.what()), "statement refused: the text for " + place.column +
                                                     " takes more than " + std::to_string(place.size) +
                                                     " bytes in code page 949");
            }
        }
    }
    // A text the statement compares, not stores, is held to no column: looking up a long ID finds nothing.
    EXPECT_NO_THROW(
        gate->admit(openTableText("G_ID", "GOGAEK", "G_ID = '" + std::string(100, 'x') + "'"), Dialect::SQLite, kNow));
}

// The list is checked when it is loaded, so a mistake in it surfaces with a line number before any
// statement is judged.
TEST(AllowList, RefusesBrokenListsNamingTheLine) {
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"# header\npublic: Select * From SYSDB Where M_MM_ID = {name}\n",
         "allow-list line 2: unknown placeholder {name}"},
        {"public: Select * From SYSDB\n\n  public:  select *  from sysdb\n", "allow-list line 3: same shape as line 1"},
        {"public: Select * From GOGAEK Where G_ID = {text}\npublic: Select * From GOGAEK Where G_ID = 'x'\n",
         "allow-list line 2: same shape as line 1"},
        {"public: Select * From GOGAEK Where G_ID = 'x\n",
         "allow-list line 1: statement refused: a quoted text is not closed"},
        {"public: Select * From SYSDB Where M_MM_ID = {text\n", "allow-list line 1: a placeholder is not closed"},
        {"Select * From SYSDB\n", "allow-list line 1: a shape starts with its rule"},
        {"open: Select * From SYSDB\n", "allow-list line 1: a shape starts with its rule"},
        {"member: Select * From SF_PAY Where G_ID = {text:name}\n", "allow-list line 1: a place {text:name} has no"},
        {"member: Select * From SF_PAY Where G_COUNT = {text:count}\n",
         "allow-list line 1: a place {text:count} has no"},
        {"public: Select * From SF_PAY Where G_ID = {text:id}\n",
         "allow-list line 1: the places of this shape do not fit its rule"},
        {"member: Select * From SF_PAY Where G_ID = {text}\n",
         "allow-list line 1: the places of this shape do not fit its rule"},
        {"login: Select * From GOGAEK Where G_ID = {text:id}\n",
         "allow-list line 1: the places of this shape do not fit its rule"},
        {"member: Update GOGAEK Set G_PAY = G_PAY - ({integer:charge}) Where G_COUNT = {integer:count}\n",
         "allow-list line 1: a place {integer:charge} has no"},
        {"member: Update GOGAEK Set G_PAY = G_PAY - ({whole:charge}) Where G_ID = {text:id}\n",
         "allow-list line 1: a charge or charged amount is the one amount of a member shape"},
        {"member: Update GOGAEK Set G_PAY = G_PAY - ({whole:charge}) - ({whole:charged}) Where G_COUNT = "
         "{integer:count}\n",
         "allow-list line 1: a charge or charged amount is the one amount of a member shape"},
        {"public: Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT - ({whole:charge})\n",
         "allow-list line 1: a charge or charged amount is the one amount of a member shape"},
    };
    for (const auto& [list, message] : broken) {
        SCOPED_TRACE(list);
        try {
            AllowList::fromText(list);
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            // Compares only the beginning, so the rest of a longer message may change without
            // breaking this test.
            EXPECT_TRUE(std::string_view(e.what()).starts_with(message)) << e.what();
        }
    }
    EXPECT_THROW(AllowList::fromFile("/nonexistent/faxdbd-allowlist.txt"), std::runtime_error);
    // The three leading bytes are a UTF-8 byte order mark. If it were kept, the first line would
    // no longer start with # and would be read as a shape without a rule.
    EXPECT_EQ(AllowList::fromText("\xEF\xBB\xBF# saved by Notepad\npublic: Select * From SYSDB\n").shapes().size(), 1u);
}

// The year needs four digits, while month and day may have one or two and are padded, so 2008/1/2
// becomes 2008-01-02. Both separators must be the same. The day must exist: 2000 is a leap year
// because 400 divides it, and 1900 is not. Year 0 and anything after the day are rejected with an
// empty optional.
TEST(SlotBinding, ReadsDatesInTheShortDateForms) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> dates = {
        {"2008-01-24", "2008-01-24"},  {"2008/1/2", "2008-01-02"},         {"2008.12.31", "2008-12-31"},
        {"2000-02-29", "2000-02-29"},  {"1900-02-29", std::nullopt},       {"2008-13-01", std::nullopt},
        {"2008-04-31", std::nullopt},  {"2008-01-24 10:00", std::nullopt}, {"08-01-24", std::nullopt},
        {"2008-01/24", std::nullopt},  {"0000-01-01", std::nullopt},       {"", std::nullopt},
        {"2008-001-02", std::nullopt},
    };
    for (const auto& [input, expected] : dates)
        EXPECT_EQ(isoDate(input), expected) << input;
}

// Random bytes, and random damage to real statements, end in an admission or a refusal, never a crash.
TEST(StatementGate, SurvivesRandomInput) {
    // The seed is fixed and the standard defines the sequence of mt19937, so a failing round comes
    // up again on the next run.
    std::mt19937 random(20081225);
    const auto cases = acceptedCases();
    const std::string alphabet = "'\"-;/*(),=<>. \n\tabcSELECTfrom0123456789E{}\x00\xC0\xEC\x95\x88";
    for (int round = 0; round < 20000; ++round) {
        std::string sql = cases[random() % cases.size()].sql;
        // One round in four, 5000 of 20000, is pure noise of 0 to 199 bytes. Each byte of the
        // chosen statement is overwritten, so only the length comes from resize().
        if (round % 4 == 0) {
            sql.resize(random() % 200);
            for (char& c : sql)
                c = static_cast<char>(random());
        } else {
            // Applies one to three small edits, which keeps most of a real statement intact and so
            // reaches deeper into the matching than noise does. The check for an empty text
            // matters because deletions may use it up, and the modulo by its size would then
            // divide by zero.
            for (int edits = 1 + random() % 3; edits > 0 && !sql.empty(); --edits) {
                const std::size_t at = random() % sql.size();
                const char c = alphabet[random() % alphabet.size()];
                // Replaces, inserts or deletes one byte with equal odds. Edits work on bytes, so
                // they can split a Korean character and leave invalid UTF-8 behind.
                switch (random() % 3) {
                case 0:
                    sql[at] = c;
                    break;
                case 1:
                    sql.insert(at, 1, c);
                    break;
                default:
                    sql.erase(at, 1);
                }
            }
        }
        // Either outcome is fine, since a damaged text may still be a valid statement, for
        // instance when only a letter inside a value changed. An exception of any other type is
        // not caught and fails the test.
        try {
            const auto admitted = shippedGate().admit(sql, Dialect::PostgreSQL, kNow);
            EXPECT_FALSE(admitted.sql.empty());
        } catch (const GateRefusal&) {
        }
    }
}

} // namespace
