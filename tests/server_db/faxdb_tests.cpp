// The faxdb program, run as a process: creating a database, the admin commands on both backends,
// its command-line errors, and one statement through a running faxdbd.

#include "server/db/Database.h"
#include "tests/server_db/FaxdbRun.h"
#include "tests/support/TestDatabases.h"
#include "tests/support/FaxdbdProcess.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using testsupport::Backend;
using testsupport::runFaxdb;

std::string cell(server::Database& db, const std::string& sql, const std::string& column) {
    const auto rows = db.query(sql, {});
    if (rows.rowCount() != 1)
        return std::to_string(rows.rowCount()) + " rows, not one";
    const auto v = rows.value(0, rows.columnIndex(column).value());
    if (const auto* d = std::get_if<double>(&v))
        return std::to_string(static_cast<long long>(*d));
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    if (const auto* s = std::get_if<std::string_view>(&v))
        return std::string(*s);
    return "<other>";
}

class Faxdb : public ::testing::TestWithParam<Backend> {
protected:
    testsupport::TempFolder m_folder;
    std::string m_url = testsupport::newDatabaseUrl(GetParam(), m_folder);
};

TEST_P(Faxdb, InitDemoThenMemberDepositGateAndAddMember) {
    ASSERT_EQ(runFaxdb({"init", "--database", m_url, "--demo"}).exitCode, 0);
    const auto again = runFaxdb({"init", "--database", m_url});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("already has the table"), std::string::npos) << again.err;

    const auto shown = runFaxdb({"member", "--database", m_url, "--id", "member01"});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("G_NAME       데모회원\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("G_PAY        15000\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("G_PASS       (set)\n"), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find("pass01"), std::string::npos) << "the password is never shown";

    const auto deposited = runFaxdb({"deposit", "--database", m_url, "--member", "member01", "--amount", "5000",
                                     "--kind", "카드", "--timezone", "Asia/Seoul"});
    EXPECT_EQ(deposited.exitCode, 0) << deposited.err;
    EXPECT_NE(deposited.out.find("the balance is now 20000"), std::string::npos) << deposited.out;

    EXPECT_EQ(runFaxdb({"gate", "--database", m_url, "--level", "3", "--message", "점검 중입니다"}).exitCode, 0);

    const auto added =
        runFaxdb({"add-member", "--database", m_url, "--id", "new'one", "--password", "pw", "--name", "홍길동"});
    EXPECT_EQ(added.exitCode, 0) << added.err;
    EXPECT_NE(added.out.find("as number 2"), std::string::npos) << added.out;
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
        db->executeScript("INSERT INTO GOGAEK (G_COUNT, G_ID, G_PASS, G_PAY) VALUES (7, 'old', 'it''s', 0), "
                          "(8, 'none', NULL, 0)");
    }
    const auto first = runFaxdb({"migrate-passwords", "--database", m_url});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, "hashed 1 clear-text member password(s); the database now holds none\n");
    const auto demoHash =
        cell(*server::openDatabase(m_url), "SELECT G_PASS FROM GOGAEK WHERE G_ID = 'member01'", "G_PASS");
    const auto second = runFaxdb({"migrate-passwords", "--database", m_url});
    EXPECT_EQ(second.out, "hashed 0 clear-text member password(s); there were none left\n");

    const auto db = server::openDatabase(m_url);
    const std::string migrated = cell(*db, "SELECT G_PASS FROM GOGAEK WHERE G_ID = 'old'", "G_PASS");
    EXPECT_TRUE(migrated.starts_with("$argon2id$")) << migrated;
    EXPECT_EQ(cell(*db, "SELECT G_PASS FROM GOGAEK WHERE G_ID = 'member01'", "G_PASS"), demoHash)
        << "a hash is not hashed again";
    EXPECT_EQ(cell(*db, "SELECT count(*) AS N FROM GOGAEK WHERE G_PASS IS NULL", "N"), "1");

    // The migrated member logs in with the old password through faxdbd.
    const testsupport::FaxdbdProcess server(testsupport::onDatabase(m_url));
    const auto login = runFaxdb({"--server", server.host() + ":" + std::to_string(server.port()), "sql",
                                 "Select G_PAY From GOGAEK Where G_ID = 'old' and G_PASS = 'it''s'"});
    EXPECT_EQ(login.out, "G_PAY\n0\n") << login.err;
}

struct BadCommandLine {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* says;
};

TEST(FaxdbCommandLine, ErrorsSayWhatToGive) {
    const testsupport::TempFolder folder;
    const std::string url = "sqlite:" + (folder.path() / "fax.sqlite3").string();
    ASSERT_EQ(runFaxdb({"init", "--database", url, "--demo"}).exitCode, 0);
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
    };
    for (const BadCommandLine& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = runFaxdb(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
}

TEST_P(Faxdb, SqlGoesThroughTheService) {
    testsupport::initDatabase(m_url, true);
    const testsupport::FaxdbdProcess server({.database = m_url, .demo = true, .extraArgs = {}});
    const std::string address = server.host() + ":" + std::to_string(server.port());
    auto sql = [&](const std::string& text) { return runFaxdb({"--server", address, "sql", text}); };

    const auto settings = sql("Select * From SYSDB");
    EXPECT_EQ(settings.exitCode, 0) << settings.err;
    EXPECT_TRUE(settings.out.starts_with("M_MM_ID\tM_MY_ID\tM_MY_PS\t")) << settings.out;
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
    EXPECT_EQ(charged.out, "G_PAY\n15000\n1\n");

    const auto refused = sql("Delete From GOGAEK");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("refused"), std::string::npos) << refused.err;

    const auto balance = sql("Select G_PAY From GOGAEK Where G_ID = 'member01' and G_PASS = 'pass01'");
    EXPECT_EQ(balance.exitCode, 0) << balance.err;
    EXPECT_EQ(balance.out, "G_PAY\n14900\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, Faxdb, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& backend) { return testsupport::backendName(backend.param); });

TEST(FaxdbKeygen, WritesAKeyForItsOwnerOnlyAndNeverOverAnother) {
    const testsupport::TempFolder folder;
    const auto path = folder.path() / "tickets.key";
    const auto made = runFaxdb({"keygen-ticket-key", path.string()});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::file_size(path), 65u) << "64 hex digits and a line break";
    const auto again = runFaxdb({"keygen-ticket-key", path.string()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("remove the old key first"), std::string::npos) << again.err;
}

TEST(FaxdbSql, UnreachableServerFailsClearly) {
    // Port 1 on loopback: nothing listens there.
    const auto result = runFaxdb({"--server", "127.0.0.1:1", "sql", "Select * From SYSDB"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("cannot connect to the server 127.0.0.1:1"), std::string::npos) << result.err;
}

} // namespace
