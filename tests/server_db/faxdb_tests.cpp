// The faxdb program, run as a process: creating a database, the admin commands on both backends,
// its command-line errors, and one statement through a running faxdbd.

#include "server/db/Database.h"
#include "tests/server_db/FaxdbRun.h"
#include "tests/support/FaxdbdProcess.h"
#include "tests/support/TestDatabases.h"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>

namespace {

using testsupport::Backend;
using testsupport::runFaxdb;

// Reads one value as text, whichever type the backend returns for it. A query that finds no row or
// several gives a sentence with the count instead, so a failed comparison shows what went wrong.
std::string cell(server::Database& db, const std::string& sql, const std::string& column) {
    const auto rows = db.query(sql, {});
    if (rows.rowCount() != 1)
        return std::to_string(rows.rowCount()) + " rows, not one";
    const auto v = rows.value(0, rows.columnIndex(column).value());
    // The fraction is cut off: 20000.0 gives "20000", but 100.5 would give "100". Use this for
    // whole amounts only; where cents matter, read the double itself.
    if (const auto* d = std::get_if<double>(&v))
        return std::to_string(static_cast<long long>(*d));
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    if (const auto* s = std::get_if<std::string_view>(&v))
        return std::string(*s);
    return "<other>";
}

// Gives each test a folder and a database URL of its own for the backend under test. The database
// has no tables until the test sets them up, through faxdb init or initDatabase.
class Faxdb : public ::testing::TestWithParam<Backend> {
protected:
    testsupport::TempFolder m_folder;
    // Must stay below m_folder: members are initialised in the order they are declared, and this
    // one uses the folder.
    std::string m_url = testsupport::newDatabaseUrl(GetParam(), m_folder);
};

// The commands build on one another in one database: the demo member starts with 15000, the
// deposit of 5000 makes it 20000, and the added member gets the number after the demo member's 1.
// The stored rows are then read directly, so the checks don't rest on what faxdb printed.
TEST_P(Faxdb, InitDemoThenMemberDepositGateAndAddMember) {
    ASSERT_EQ(runFaxdb({"init", "--database", m_url, "--demo"}).exitCode, 0);
    // A second init on the same database has to stop at the existing tables. The demo member's
    // balance checked next also shows that the first init's rows are still there.
    const auto again = runFaxdb({"init", "--database", m_url});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("already has the table"), std::string::npos) << again.err;

    const auto shown = runFaxdb({"member", "--database", m_url, "--id", "member01"});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("G_NAME       데모회원\n"), std::string::npos) << shown.out;
    // Values start after a label padded to 13 characters. The line break in the pattern pins the
    // end of the value, so 150000 would not match.
    EXPECT_NE(shown.out.find("G_PAY        15000\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("G_PASS       (set)\n"), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find("pass01"), std::string::npos) << "the password is never shown";

    const auto deposited = runFaxdb({"deposit", "--database", m_url, "--member", "member01", "--amount", "5000",
                                     "--kind", "카드", "--timezone", "Asia/Seoul"});
    EXPECT_EQ(deposited.exitCode, 0) << deposited.err;
    EXPECT_NE(deposited.out.find("the balance is now 20000"), std::string::npos) << deposited.out;

    EXPECT_EQ(runFaxdb({"gate", "--database", m_url, "--level", "3", "--message", "점검 중입니다"}).exitCode, 0);

    // The quote in the ID would end an SQL literal if it were pasted into a statement as it is.
    // Finding the member below under 'new''one', which is SQL for new'one, shows that it was
    // stored unchanged.
    const auto added =
        runFaxdb({"add-member", "--database", m_url, "--id", "new'one", "--password", "pw", "--name", "홍길동"});
    EXPECT_EQ(added.exitCode, 0) << added.err;
    EXPECT_NE(added.out.find("as number 2"), std::string::npos) << added.out;
    // The same ID with another password: the ID alone decides that the member exists.
    const auto duplicate = runFaxdb({"add-member", "--database", m_url, "--id", "new'one", "--password", "x"});
    EXPECT_EQ(duplicate.exitCode, 1);
    EXPECT_NE(duplicate.err.find("exists already"), std::string::npos) << duplicate.err;

    const auto db = server::openDatabase(m_url);
    EXPECT_EQ(cell(*db, "SELECT G_PAY FROM GOGAEK WHERE G_ID = 'member01'", "G_PAY"), "20000");
    EXPECT_EQ(cell(*db, "SELECT count(*) AS N FROM SF_PAY WHERE P_GUBUN = '카드' AND P_PAY = 5000", "N"), "1");
    EXPECT_EQ(cell(*db, "SELECT M_SV_CHECK FROM SYSDB", "M_SV_CHECK"), "3");
    EXPECT_EQ(cell(*db, "SELECT M_SV_MESSAGE FROM SYSDB", "M_SV_MESSAGE"), "점검 중입니다");
    // The new member takes the settings row's prices for new members and the next counter number.
    EXPECT_EQ(cell(*db, "SELECT G_FAX_DANGA FROM GOGAEK WHERE G_ID = 'new''one'", "G_FAX_DANGA"), "100");
    EXPECT_EQ(cell(*db, "SELECT G_SMS_DANGA FROM GOGAEK WHERE G_ID = 'new''one'", "G_SMS_DANGA"), "20");
    EXPECT_EQ(cell(*db, "SELECT G_COUNT FROM GOGAEK WHERE G_ID = 'new''one'", "G_COUNT"), "2");
    // The counter row has to move along with the new member's G_COUNT; if it stayed at 1, the next
    // member would be given a number already in use.
    EXPECT_EQ(cell(*db, "SELECT MAX_COUNT FROM MAXTABLEDB WHERE TABLE_NAME = 'GOGAEK'", "MAX_COUNT"), "2");
    // Both members' passwords are Argon2id strings, never the typed text.
    for (const char* id : {"member01", "new''one"}) {
        const std::string stored =
            cell(*db, std::string("SELECT G_PASS FROM GOGAEK WHERE G_ID = '") + id + "'", "G_PASS");
        EXPECT_TRUE(stored.starts_with("$argon2id$")) << id << ": " << stored;
    }
}

// A database from before the guard: clear passwords are hashed once, and a second run finds none.
TEST_P(Faxdb, MigratePasswordsHashesClearOnesOnce) {
    ASSERT_EQ(runFaxdb({"init", "--database", m_url, "--demo"}).exitCode, 0);
    {
        const auto db = server::openDatabase(m_url);
        // Written past faxdb, so that the password stays in clear text: 'it''s' is stored as it's.
        // The second member has no password at all, and the numbers 7 and 8 keep clear of the demo
        // member's 1.
        db->executeScript("INSERT INTO GOGAEK (G_COUNT, G_ID, G_PASS, G_PAY) VALUES (7, 'old', 'it''s', 0), "
                          "(8, 'none', NULL, 0)");
    }
    const auto first = runFaxdb({"migrate-passwords", "--database", m_url});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    // Of three members one counts: member01 was hashed by init, and the one whose password is NULL
    // has nothing to hash.
    EXPECT_EQ(first.out, "hashed 1 clear-text member password(s); the database now holds none\n");
    // Kept for the comparison after the second run. Argon2id strings carry a salt, so hashing this
    // value again would yield another string.
    const auto demoHash =
        cell(*server::openDatabase(m_url), "SELECT G_PASS FROM GOGAEK WHERE G_ID = 'member01'", "G_PASS");
    const auto second = runFaxdb({"migrate-passwords", "--database", m_url});
    EXPECT_EQ(second.out, "hashed 0 clear-text member password(s); there were none left\n");

    const auto db = server::openDatabase(m_url);
    const std::string migrated = cell(*db, "SELECT G_PASS FROM GOGAEK WHERE G_ID = 'old'", "G_PASS");
    EXPECT_TRUE(migrated.starts_with("$argon2id$")) << migrated;
    EXPECT_EQ(cell(*db, "SELECT G_PASS FROM GOGAEK WHERE G_ID = 'member01'", "G_PASS"), demoHash)
        << "a hash is not hashed again";
    // The missing password is still NULL; a hash of an empty text would have made it look like a
    // password that was set.
    EXPECT_EQ(cell(*db, "SELECT count(*) AS N FROM GOGAEK WHERE G_PASS IS NULL", "N"), "1");

    // The migrated member logs in with the old password through faxdbd.
    const testsupport::FaxdbdProcess server(testsupport::onDatabase(m_url));
    // The statement compares G_PASS with the clear text, which no longer equals what is stored. A
    // row can come back only if faxdbd checks the text against the hash. The doubled quote must
    // also be turned back into one before that check.
    const auto login = runFaxdb({"--server", server.host() + ":" + std::to_string(server.port()), "sql",
                                 "Select G_PAY From GOGAEK Where G_ID = 'old' and G_PASS = 'it''s'"});
    EXPECT_EQ(login.out, "G_PAY\n0\n") << login.err;
}

// One faulty call and the answer it must get. In these cases exit code 2 stands for a command line
// that is wrong in itself, and 1 for a well-formed one that fails when carried out, such as an
// unknown member or a missing database file.
struct BadCommandLine {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    // A part of the error text, looked for anywhere in what the program wrote to stderr.
    const char* says;
};

TEST(FaxdbCommandLine, ErrorsSayWhatToGive) {
    const testsupport::TempFolder folder;
    // One database serves all the cases. Each is expected to fail, so none should leave a change
    // that the next would meet.
    const std::string url = "sqlite:" + (folder.path() / "fax.sqlite3").string();
    ASSERT_EQ(runFaxdb({"init", "--database", url, "--demo"}).exitCode, 0);
    // Most cases are right except for one thing, so that the message can be tied to it. 2001-02-29
    // has the right form but 2001 is no leap year, which shows that the day is checked against the
    // calendar and not just for its digits. The range with the ends swapped has two valid dates,
    // so only their order can be at fault.
    const BadCommandLine cases[] = {
        {"no command", {}, 2, "usage:"},
        {"unknown command", {"bogus"}, 2, "there is no command \"bogus\""},
        {"missing option", {"deposit", "--database", url, "--member", "member01"}, 2, "needs --amount"},
        {"negative amount",
         {"deposit", "--database", url, "--member", "member01", "--amount", "-5"},
         2,
         "takes an amount"},
        {"level not a number", {"gate", "--database", url, "--level", "high"}, 2, "takes a whole number"},
        {"option without value", {"member", "--database"}, 2, "needs a value"},
        {"unknown option", {"member", "--database", url, "--id", "x", "--colour", "red"}, 2, "no option --colour"},
        {"unknown member",
         {"deposit", "--database", url, "--member", "nobody", "--amount", "5"},
         1,
         "no member with the ID nobody"},
        {"missing database file",
         {"member", "--database", "sqlite:" + (folder.path() / "none.db").string(), "--id", "x"},
         1,
         "faxdb init"},
        {"unknown time zone",
         {"member", "--database", url, "--id", "member01", "--timezone", "Mars/Base"},
         1,
         "unknown time zone"},
        {"server without port", {"--server", "localhost", "sql", "Select * From SYSDB"}, 2, "HOST:PORT"},
        {"sql without a statement", {"--server", "127.0.0.1:1", "sql"}, 2, "one or more statements"},
        {"ticket key without a file", {"keygen-ticket-key"}, 2, "takes the file to write"},
        {"migration without a database", {"migrate-passwords"}, 2, "needs --database"},
        {"a date not on the calendar",
         {"sends", "--database", url, "--from", "2001-02-29", "--to", "2001-03-01"},
         2,
         "--from takes a date written YYYY-MM-DD"},
        {"a date in another form",
         {"revenue", "--database", url, "--from", "2001-03-01", "--to", "3/1/2001"},
         2,
         "--to takes a date"},
        {"a range the wrong way round",
         {"deposits", "--database", url, "--from", "2001-03-02", "--to", "2001-03-01"},
         2,
         "is after --to"},
        {"a view without its days", {"revenue", "--database", url, "--from", "2001-03-01"}, 2, "needs --to"},
        {"a correction of no number",
         {"deposit", "--database", url, "--member", "member01", "--amount", "-5", "--corrects", "first"},
         2,
         "--corrects takes a whole number"},
    };
    for (const BadCommandLine& c : cases) {
        // Adds the case's name to a failure message, since the checks below are the same lines for
        // each case.
        SCOPED_TRACE(c.name);
        const auto result = runFaxdb(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
}

TEST_P(Faxdb, SqlGoesThroughTheService) {
    // Prepares the tables and the demo member before the server starts on the same database.
    testsupport::initDatabase(m_url, true);
    const testsupport::FaxdbdProcess server({.database = m_url, .demo = true, .extraArgs = {}});
    const std::string address = server.host() + ":" + std::to_string(server.port());
    // Each call starts a new faxdb process and with it a new connection, so nothing proved in one
    // call carries over to the next. Statements that need a common session have to be given to one
    // process.
    auto sql = [&](const std::string& text) { return runFaxdb({"--server", address, "sql", text}); };

    const auto settings = sql("Select * From SYSDB");
    EXPECT_EQ(settings.exitCode, 0) << settings.err;
    EXPECT_TRUE(settings.out.starts_with("M_MM_ID\tM_MY_ID\tM_MY_PS\t")) << settings.out;
    // The leading line break ties the match to the start of a row, below the header line.
    EXPECT_NE(settings.out.find("\nTVRL\ttavrel_fax\t"), std::string::npos) << settings.out;

    // A charge alone names a member whose password nobody proved.
    const auto unproven = sql("Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = 1");
    EXPECT_EQ(unproven.exitCode, 1);
    EXPECT_NE(unproven.err.find("no valid ticket of that member"), std::string::npos) << unproven.err;

    // In one session the lookup's ticket comes with the charge, as in the client.
    const auto charged =
        runFaxdb({"--server", address, "sql", "Select G_PAY From GOGAEK Where G_ID = 'member01' and G_PASS = 'pass01'",
                  "Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = 1"});
    EXPECT_EQ(charged.exitCode, 0) << charged.err;
    // The outputs follow one another: the column name and the balance from before the charge, then
    // 1 for the one row the update changed.
    EXPECT_EQ(charged.out, "G_PAY\n15000\n1\n");

    const auto refused = sql("Delete From GOGAEK");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("refused"), std::string::npos) << refused.err;

    // 15000 less a single charge of 100. Had the unproven charge gone through as well, 14800 would
    // stand here; had the delete, there would be no row.
    const auto balance = sql("Select G_PAY From GOGAEK Where G_ID = 'member01' and G_PASS = 'pass01'");
    EXPECT_EQ(balance.exitCode, 0) << balance.err;
    EXPECT_EQ(balance.out, "G_PAY\n14900\n");
}

// Two members and their rows around the first days of March 2001, some on the edges of the range
// the views are asked for (2001-03-01 to 2001-03-03) and some just outside it.
constexpr const char* kOperatorViewRows = R"(
INSERT INTO GOGAEK (G_COUNT, G_ID, G_PASS, G_NAME, G_HDP, G_EMAIL, G_PAY, G_SMS_DANGA, G_FAX_DANGA, G_DATE) VALUES
  (1, 'kim', 'x', '김, "대표"', '010-1111-2222', 'kim@example.com', 5000, 20, 100, '2001-02-01'),
  (2, 'lee', 'x', '=HYPERLINK("http://x")', '', '', 0, 20, 150, '2001-02-02');
INSERT INTO SF_DB (G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, SF_YN, SMS_DANGA, FAX_DANGA,
                   G_COUNT) VALUES
  ('kim', 'FAX', '2001-02-28', '23:59:59', 'FAX', '02-000-0000', '/f/before.jpg', '전송', 0, 100, 1),
  ('kim', 'FAX', '2001-03-01', '00:00:00', 'FAX', '02-123-4567', '/f/a.jpg', '전송', 0, 100, 1),
  ('kim', 'FAX', '2001-03-01', '11:00:00', 'FAX', '02-123-4567', '/f/waiting.jpg', '대기', 0, 100, 1),
  ('lee', 'FAX', '2001-03-02', '09:30:00', 'FAX', '031-555-0101', '/f/b,c.gif', '전송', 0, 150, 2),
  ('lee', 'SMS', '2001-03-02', '09:31:00', '010', '010-9', 'hello', '전송', 20, 0, 2),
  ('kim', 'FAX', '2001-03-03', '23:59:59', 'FAX', '051-777-2020', '/f/d.bmp', '전송', 0, 100.5, 1),
  ('lee', 'FAX', '2001-03-04', '00:00:00', 'FAX', '02-000-0000', '/f/after.jpg', '전송', 0, 150, 2);
INSERT INTO SF_PAY (G_ID, P_DATE, P_TIME, P_GUBUN, P_NAME, P_PAY, G_COUNT) VALUES
  ('kim', '2001-03-01', '10:00:00', '입금', '김, "대표"', 10000, 1),
  ('lee', '2001-03-03', '16:20:00', '카드', '이', 5000, 2),
  ('kim', '2001-03-04', '10:00:00', '입금', '김', 700, 1);
)";

// One call of a view and the complete output it must give.
struct OperatorView {
    const char* name;
    std::vector<std::string> args; // after the database
    const char* out;
};

TEST_P(Faxdb, OperatorViewsListTheRangeWithBothEndsAsTextOrCsv) {
    ASSERT_EQ(runFaxdb({"init", "--database", m_url}).exitCode, 0);
    // The rows leave out SF_COUNT and P_COUNT, so the database numbers them in the order of
    // insertion. The fax of 28 February is number 1, which is why the lists for March start with
    // number 2.
    server::openDatabase(m_url)->executeScript(kOperatorViewRows);
    // Appends the three-day range shared by several views. The list is taken by value, so each
    // view gets its own copy to extend.
    const auto march = [](std::vector<std::string> args) {
        args.insert(args.end(), {"--from", "2001-03-01", "--to", "2001-03-03"});
        return args;
    };
    // Both ends count as whole days: 00:00:00 on the 1st and 23:59:59 on the 3rd are in, one
    // second before or after is out. CSV lines end in CRLF; a field with a comma or quote is
    // wrapped in quotes, and one starting with = gets an apostrophe so a spreadsheet shows it as
    // text. Revenue leaves out the waiting fax on the 1st and the SMS on the 2nd, hence one fax on
    // each day. A day with neither fax nor deposit gets no line: 4 to 31 March gives just the 4th.
    const OperatorView views[] = {
        {"members",
         {"members"},
         "G_COUNT\tG_ID\tG_NAME\tG_HDP\tG_EMAIL\tG_PAY\tG_FAX_DANGA\tG_DATE\n"
         "1\tkim\t김, \"대표\"\t010-1111-2222\tkim@example.com\t5000\t100\t2001-02-01\n"
         "2\tlee\t=HYPERLINK(\"http://x\")\t\t\t0\t150\t2001-02-02\n"},
        {"members as CSV: quotes doubled, a formula kept as text",
         {"members", "--csv"},
         "G_COUNT,G_ID,G_NAME,G_HDP,G_EMAIL,G_PAY,G_FAX_DANGA,G_DATE\r\n"
         "1,kim,\"김, \"\"대표\"\"\",010-1111-2222,kim@example.com,5000,100,2001-02-01\r\n"
         "2,lee,\"'=HYPERLINK(\"\"http://x\"\")\",,,0,150,2001-02-02\r\n"},
        {"sends of every kind and status, oldest first", march({"sends"}),
         "SF_COUNT\tG_ID\tSF_DATE\tSF_TIME\tSF_GUBUN\tSF_YOU_HDP\tSF_YN\tFAX_DANGA\tSF_MEMO\n"
         "2\tkim\t2001-03-01\t00:00:00\tFAX\t02-123-4567\t전송\t100\t/f/a.jpg\n"
         "3\tkim\t2001-03-01\t11:00:00\tFAX\t02-123-4567\t대기\t100\t/f/waiting.jpg\n"
         "4\tlee\t2001-03-02\t09:30:00\tFAX\t031-555-0101\t전송\t150\t/f/b,c.gif\n"
         "5\tlee\t2001-03-02\t09:31:00\tSMS\t010-9\t전송\t0\thello\n"
         "6\tkim\t2001-03-03\t23:59:59\tFAX\t051-777-2020\t전송\t100.5\t/f/d.bmp\n"},
        {"sends of one member as CSV", march({"sends", "--member", "lee", "--csv"}),
         "SF_COUNT,G_ID,SF_DATE,SF_TIME,SF_GUBUN,SF_YOU_HDP,SF_YN,FAX_DANGA,SF_MEMO\r\n"
         "4,lee,2001-03-02,09:30:00,FAX,031-555-0101,전송,150,\"/f/b,c.gif\"\r\n"
         "5,lee,2001-03-02,09:31:00,SMS,010-9,전송,0,hello\r\n"},
        {"sends of a member with a quote in the ID: none, and nothing else",
         march({"sends", "--member", "kim' OR '1'='1"}),
         "SF_COUNT\tG_ID\tSF_DATE\tSF_TIME\tSF_GUBUN\tSF_YOU_HDP\tSF_YN\tFAX_DANGA\tSF_MEMO\n"},
        {"one day",
         {"sends", "--from", "2001-03-04", "--to", "2001-03-04"},
         "SF_COUNT\tG_ID\tSF_DATE\tSF_TIME\tSF_GUBUN\tSF_YOU_HDP\tSF_YN\tFAX_DANGA\tSF_MEMO\n"
         "7\tlee\t2001-03-04\t00:00:00\tFAX\t02-000-0000\t전송\t150\t/f/after.jpg\n"},
        {"deposits", march({"deposits"}),
         "P_COUNT\tG_ID\tP_DATE\tP_TIME\tP_GUBUN\tP_NAME\tP_PAY\n"
         "1\tkim\t2001-03-01\t10:00:00\t입금\t김, \"대표\"\t10000\n"
         "2\tlee\t2001-03-03\t16:20:00\t카드\t이\t5000\n"},
        {"revenue: sent faxes only, days with a deposit and no fax too", march({"revenue"}),
         "DAY\tFAXES\tCHARGES\tDEPOSITS\n"
         "2001-03-01\t1\t100\t10000\n"
         "2001-03-02\t1\t150\t0\n"
         "2001-03-03\t1\t100.5\t5000\n"},
        {"revenue as CSV",
         {"revenue", "--from", "2001-03-04", "--to", "2001-03-31", "--csv"},
         "DAY,FAXES,CHARGES,DEPOSITS\r\n2001-03-04,1,150,700\r\n"},
        {"a range with nothing in it",
         {"revenue", "--from", "2001-04-01", "--to", "2001-04-30"},
         "DAY\tFAXES\tCHARGES\tDEPOSITS\n"},
    };
    for (const OperatorView& view : views) {
        SCOPED_TRACE(view.name);
        // The command has to stay first, so the database goes in right behind it: {"members",
        // "--csv"} becomes members --database URL --csv.
        std::vector<std::string> args = {view.args.front(), "--database", m_url};
        args.insert(args.end(), view.args.begin() + 1, view.args.end());
        const auto result = runFaxdb(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // Compares the whole output, so a row too many, another order or a different line ending
        // fails too.
        EXPECT_EQ(result.out, view.out);
    }
}

// One correction attempt with its answer and the balance it must leave. Refused steps repeat the
// balance of the step before.
struct CorrectionStep {
    const char* name;
    std::vector<std::string> args; // after --database URL
    int exitCode;
    const char* says; // in the output or the error
    double balance;   // kim's G_PAY afterwards
};

// One mistaken deposit of 10000 taken back in parts; every refusal leaves balance and rows alone.
TEST_P(Faxdb, ACorrectionNamesADepositOfTheMemberAndTakesBackNoMoreThanItBrought) {
    ASSERT_EQ(runFaxdb({"init", "--database", m_url}).exitCode, 0);
    server::openDatabase(m_url)->executeScript(kOperatorViewRows);
    // Builds a correction without --kind, which may not be given together with --corrects.
    const auto take = [](const char* member, const char* amount, const char* deposit) {
        return std::vector<std::string>{"deposit", "--member", member, "--amount", amount, "--corrects", deposit};
    };
    // Deposit 1 brought 10000, and kim's balance starts at 5000. Taking 4000 leaves 1000 in the
    // account and 6000 of the deposit, so 6000.01 is a cent too much. Then 5999.9 and 0.1 use up
    // the rest: 4000 + 5999.9 + 0.1 = 10000, and the balance ends at 5000 - 10000 = -5000. A
    // correction may thus push the balance below zero; the limit is what the deposit brought. Rows
    // 1 to 3 are the inserted deposits, so the first correction becomes 4 and the next 5: the
    // refusals between them used no number.
    const CorrectionStep steps[] = {
        {"a part", take("kim", "-4000", "1"), 0, "took back 4000 of deposit 1 for kim as deposit 4", 1000},
        {"more than is left", take("kim", "-6000.01", "1"), 1, "of which 6000 is left to take back", 1000},
        {"another member's deposit", take("kim", "-100", "2"), 1, "the member kim has no deposit number 2", 1000},
        {"a deposit that is not there", take("kim", "-100", "99"), 1, "has no deposit number 99", 1000},
        {"a correction", take("kim", "-100", "4"), 1, "is a correction itself", 1000},
        {"a member who is not there", take("nobody", "-100", "1"), 1, "no member with the ID nobody", 1000},
        {"a positive correction", take("kim", "100", "1"), 2, "give --amount as a negative amount", 1000},
        {"a negative deposit", {"deposit", "--member", "kim", "--amount", "-100"}, 2, "--corrects P_COUNT", 1000},
        {"a kind of its own",
         {"deposit", "--member", "kim", "--amount", "-100", "--corrects", "1", "--kind", "입금"},
         2,
         "leave out --kind",
         1000},
        {"the rest, in parts that add up to the cent", take("kim", "-5999.9", "1"), 0,
         "as deposit 5; the balance is now -4999.9", -4999.9},
        {"the last 0.1", take("kim", "-0.1", "1"), 0, "the balance is now -5000", -5000},
        {"nothing left", take("kim", "-0.01", "1"), 1, "of which 0 is left", -5000},
    };
    // The order matters: the steps share one database, and each starts from what the earlier ones
    // left of the deposit.
    for (const CorrectionStep& step : steps) {
        SCOPED_TRACE(step.name);
        std::vector<std::string> args = {step.args.front(), "--database", m_url};
        args.insert(args.end(), step.args.begin() + 1, step.args.end());
        const auto result = runFaxdb(args);
        EXPECT_EQ(result.exitCode, step.exitCode) << result.err;
        // The two outputs are joined because says may be a confirmation or an error message, which
        // go to different streams.
        EXPECT_NE((result.out + result.err).find(step.says), std::string::npos) << result.out << result.err;
        const auto db = server::openDatabase(m_url);
        const auto pay = db->query("SELECT G_PAY FROM GOGAEK WHERE G_ID = 'kim'", {});
        // Read as a double and not through cell(), which would cut -4999.9 down to -4999.
        EXPECT_DOUBLE_EQ(std::get<double>(pay.value(0, 0)), step.balance);
    }
    const auto db = server::openDatabase(m_url);
    // A correction is a row of its own with a negative amount, whose P_NAME holds # and the number
    // of the deposit it corrects. Three steps succeeded, so there are three; a refused step must
    // not have left one behind.
    EXPECT_EQ(cell(*db, "SELECT count(*) AS N FROM SF_PAY WHERE P_GUBUN = '정정' AND P_NAME = '#1' AND P_PAY < 0", "N"),
              "3");
    EXPECT_EQ(cell(*db, "SELECT count(*) AS N FROM SF_PAY", "N"), "6") << "three deposits, three corrections";
    // The attempt on deposit 2 through kim must not have touched lee, to whom that deposit
    // belongs.
    EXPECT_EQ(cell(*db, "SELECT G_PAY FROM GOGAEK WHERE G_ID = 'lee'", "G_PAY"), "0");
}

// Corrections of one deposit run at the same moment: together they never take back more than it brought.
TEST_P(Faxdb, CorrectionsAtTheSameMomentTakeTurns) {
    ASSERT_EQ(runFaxdb({"init", "--database", m_url}).exitCode, 0);
    server::openDatabase(m_url)->executeScript(kOperatorViewRows);
    std::vector<std::future<testsupport::FaxdbResult>> running;
    // launch::async gives each run its own thread, so that the five processes overlap. Without it
    // the library might put each call off until get() and run them one after another, and nothing
    // would compete.
    for (int i = 0; i < 5; ++i)
        running.push_back(std::async(std::launch::async, [&] {
            return runFaxdb(
                {"deposit", "--database", m_url, "--member", "kim", "--amount", "-3000", "--corrects", "1"});
        }));
    int done = 0;
    for (auto& r : running) {
        const auto result = r.get();
        done += result.exitCode == 0;
        // A run that loses must be turned down for the amount. One that failed on a locked
        // database or a conflict between transactions would give another message and fail here.
        if (result.exitCode != 0) {
            EXPECT_NE(result.err.find("left to take back"), std::string::npos) << result.err;
        }
    }
    // Three times 3000 fits into 10000; the 1000 left is too little for a fourth. Which three
    // succeed is left open, as the order of the processes is not fixed.
    EXPECT_EQ(done, 3);
    const auto db = server::openDatabase(m_url);
    // 5000 - 9000 = -4000. Balance and correction rows are checked separately, because a lost
    // update could leave one right and the other wrong.
    EXPECT_EQ(cell(*db, "SELECT G_PAY FROM GOGAEK WHERE G_ID = 'kim'", "G_PAY"), "-4000");
    EXPECT_EQ(cell(*db, "SELECT sum(P_PAY) AS S FROM SF_PAY WHERE P_NAME = '#1'", "S"), "-9000");
}

// Runs each TEST_P above once per backend. The last argument turns the backend into the ending of
// the test's name, so a failure shows which database it happened on.
INSTANTIATE_TEST_SUITE_P(Backends, Faxdb, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& backend) { return testsupport::backendName(backend.param); });

TEST(FaxdbKeygen, WritesAKeyForItsOwnerOnlyAndNeverOverAnother) {
    const testsupport::TempFolder folder;
    const auto path = folder.path() / "tickets.key";
    const auto made = runFaxdb({"keygen-ticket-key", path.string()});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    // The mask keeps just the read, write and execute bits of owner, group and others. The
    // comparison is exact, so one bit for group or others is enough to fail, and so is a missing
    // one for the owner.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::file_size(path), 65u) << "64 hex digits and a line break";
    // The same path again: the file from the first run is in the way, and the program must refuse
    // instead of replacing the key.
    const auto again = runFaxdb({"keygen-ticket-key", path.string()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("remove the old key first"), std::string::npos) << again.err;
}

TEST(FaxdbSql, UnreachableServerFailsClearly) {
    // Port 1 on loopback: nothing listens there.
    const auto result = runFaxdb({"--server", "127.0.0.1:1", "sql", "Select * From SYSDB"});
    // 1 and not 2: the command line is complete, and it is the connection that fails.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("cannot connect to the server 127.0.0.1:1"), std::string::npos) << result.err;
}

} // namespace
