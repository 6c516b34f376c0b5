// The member guard through the real faxdbd, on SQLite and PostgreSQL: statements about a member run
// only with that member's ticket, tickets cannot be forged, stretched or lent, passwords are stored
// as Argon2id only, and the client's own flow still works.

#include "server/db/Database.h"
#include "server/guard/Passwords.h"
#include "tests/server_db/FaxdbRun.h"
#include "tests/support/FaxdbdClient.h"
#include "tests/support/FaxdbdProcess.h"
#include "tests/support/TestDatabases.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

using protocol::ErrorCode;
using testsupport::Backend;
using testsupport::FaxdbdClient;
using testsupport::FaxdbdProcess;

// The demo member is the caller; the victim is another member whose rows it goes after.
constexpr const char* kVictimInsert = "INSERT INTO GOGAEK (G_COUNT, G_ID, G_PASS, G_NAME, G_HDP, G_EMAIL, G_PAY, "
                                      "G_SMS_DANGA, G_FAX_DANGA, G_DATE) VALUES (2, 'victim', $1, '피해자', '010', "
                                      "'', 9000, 20, 100, '2026-01-05')";

// The password goes into the SQL text exactly as given, so a test must double a quote itself:
// new''pw stands for the password new'pw.
std::string lookup(const std::string& id, const std::string& password) {
    return "Select * From GOGAEK\nWhere G_ID = '" + id + "' and G_PASS = '" + password + "'\n";
}
std::string balanceLookup(const std::string& id, const std::string& password) {
    return "Select G_PAY From GOGAEK\nWhere G_ID = '" + id + "' and G_PASS = '" + password + "'\n";
}
// The date bounds are wide, so what decides which rows come back is the member ID, the fax kind
// and the state.
std::string history(const std::string& id) {
    return "Select * From SF_DB\nWhere SF_GUBUN = 'FAX' and SF_YN <> '대기' and SF_DATE > '2000-01-01'and SF_DATE < "
           "'2100-01-01' And G_ID='" +
           id + "'\nOrder By SF_DATE Desc,SF_TIME Desc\n";
}
std::string deposits(const std::string& id) {
    return "Select * From SF_PAY\nWhere P_DATE > '2000-01-01'and P_DATE < '2100-01-01' And G_ID='" + id +
           "'\nOrder By P_DATE Desc,P_TIME Desc\n";
}
// The member is named by number alone, with no ID or password in the statement, so only a ticket
// can show whether the caller may charge it. The default of 100 equals the fax price that sendRow
// writes.
std::string charge(int count, int amount = 100) {
    return "Update GOGAEK Set G_PAY = G_PAY - (" + std::to_string(amount) +
           ") Where G_COUNT = " + std::to_string(count);
}
// Number and ID are separate parameters so that a test can name two different members in one row.
std::string sendRow(const std::string& count, const std::string& id) {
    return "Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,SF_MEMO,SF_YN,SMS_DANGA,"
           "FAX_DANGA) Values( '" +
           count + "','" + id + "','FAX', current_date, current_Time,'FAX','02-1','/tmp/a.gif','전송', 0 ,100)";
}
// The row is found by ID only and the old password does not appear, so the statement itself proves
// nothing about who sends it. As in lookup, quotes in the password must come already doubled.
std::string profile(const std::string& id, const std::string& password) {
    return "UPDATE GOGAEK Set G_PASS='" + password + "',G_NAME='새이름',G_HDP='010-9',G_EMAIL='n@x.kr'Where G_ID='" +
           id + "'";
}
// Balance and fax price are taken as text and pasted in as SQL literals, so a test can send
// numbers that no double holds. 1E999 is past the largest double, about 1.8E308, while 1E300 still
// fits.
std::string registration(int count, const std::string& id, const std::string& password, const std::string& pay,
                         const std::string& faxPrice, const std::string& name = "새회원") {
    return "Insert Into GOGAEK (G_COUNT,G_ID,G_PASS,G_NAME,G_HDP,G_EMAIL,G_DATE,G_PAY,G_SMS_DANGA,G_FAX_DANGA) "
           "Values( " +
           std::to_string(count) + ",'" + id + "','" + password + "','" + name + "','010-5','', current_date ," + pay +
           ",20," + faxPrice + " )";
}

// A protocol client that keeps the tickets its answers hand out, as the real client does, and
// can also send whatever tickets a test makes up.
class Member {
public:
    // sourceAddress: one of 127.0.0.0/8, to stand for another client machine.
    Member(const FaxdbdProcess& server, const std::string& sourceAddress = {})
        : m_client(server.host(), server.port(), std::chrono::seconds(30), sourceAddress) {
        m_client.hello();
    }
    std::vector<std::string> tickets;

    protocol::Response send(protocol::Request::Body body) {
        protocol::Request request(std::move(body));
        request.tickets = tickets;
        protocol::Response answer = m_client.request(request);
        for (const auto& t : answer.tickets)
            tickets.push_back(t.ticket);
        return answer;
    }
    protocol::Response open(const std::string& sql) { return send(protocol::OpenRequest{sql, 0, "GOGAEK", ""}); }
    protocol::Response execute(const std::string& sql) { return send(protocol::ExecuteRequest{sql}); }
    protocol::Response batch(std::vector<std::string> statements) {
        return send(protocol::BatchRequest{std::move(statements)});
    }
    FaxdbdClient& client() { return m_client; }
    // The member counter's next number, taken the way the client takes it.
    int takeNumber() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto read = open("Select MAX_COUNT From MAXTABLEDB where TABLE_NAME = 'GOGAEK'");
            const auto& rows = std::get<protocol::ResultSet>(read.body);
            const std::int64_t v = std::get<std::int64_t>(rows.value(0, 0));
            const auto step = execute("Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = 'GOGAEK') "
                                      "and (MAX_COUNT = " +
                                      std::to_string(v) + ")");
            if (std::get<protocol::AffectedRows>(step.body).counts.at(0) == 1)
                return static_cast<int>(v + 1);
        }
        throw std::runtime_error("the counter never moved");
    }

private:
    FaxdbdClient m_client;
};

// An error answer holds no result set and also counts as 0, so tests that must tell a refusal from
// an empty result look at errorOf or at the body as well.
std::size_t rowCount(const protocol::Response& r) {
    const auto* rows = std::get_if<protocol::ResultSet>(&r.body);
    return rows ? rows->rowCount() : 0;
}

// Reads the first row only. Doubles go through std::to_string, which writes six decimals, so a
// balance of 14900 reads 14900.000000.
std::string text(const protocol::Response& r, std::string_view column) {
    const auto* rows = std::get_if<protocol::ResultSet>(&r.body);
    if (!rows || rows->rowCount() == 0)
        return "<no row>";
    const auto v = rows->value(0, rows->columnIndex(column).value());
    if (std::holds_alternative<std::monostate>(v))
        return "NULL";
    if (const auto* s = std::get_if<std::string_view>(&v))
        return std::string(*s);
    if (const auto* d = std::get_if<double>(&v))
        return std::to_string(*d);
    return std::to_string(std::get<std::int64_t>(v));
}

// Every stored row of the tables a member can change, one text each, for before/after comparisons.
std::string snapshot(server::Database& db) {
    std::string out;
    for (const char* sql : {"SELECT G_COUNT, G_ID, G_PASS, G_NAME, G_HDP, G_EMAIL, G_PAY, G_SMS_DANGA, G_FAX_DANGA "
                            "FROM GOGAEK ORDER BY G_COUNT",
                            "SELECT SF_COUNT, G_COUNT, G_ID, SF_YOU_HDP, FAX_DANGA FROM SF_DB ORDER BY SF_COUNT",
                            "SELECT MAX_COUNT FROM MAXTABLEDB"}) {
        // Each query sorts by a key or reads the counter table, so the same data gives the same
        // text. The rows come straight from the database and not through faxdbd, so the comparison
        // does not depend on the server under test.
        const auto rows = db.query(sql, {});
        for (std::size_t r = 0; r < rows.rowCount(); ++r) {
            for (std::size_t c = 0; c < rows.columns().size(); ++c) {
                const auto v = rows.value(r, c);
                if (const auto* s = std::get_if<std::string_view>(&v))
                    out += std::string(*s);
                else if (const auto* i = std::get_if<std::int64_t>(&v))
                    out += std::to_string(*i);
                else if (const auto* d = std::get_if<double>(&v))
                    out += std::to_string(*d);
                // The separator keeps neighbouring values apart: 1 and 23 give 1|23|, while 12 and
                // 3 give 12|3|. A NULL leaves its place empty.
                out += '|';
            }
            out += '\n';
        }
    }
    return out;
}

// The snapshot but its last line, the member counter (which an attack may move, as any client may).
std::string withoutCounter(std::string snapshot) {
    snapshot.pop_back();
    return snapshot.substr(0, snapshot.rfind('\n') + 1);
}

class Guard : public ::testing::TestWithParam<Backend> {
protected:
    Guard() {
        m_db->execute(kVictimInsert, {server::textParam(server::hashPassword("secret2"))});
        m_db->executeScript("UPDATE MAXTABLEDB SET MAX_COUNT = 2 WHERE TABLE_NAME = 'GOGAEK'"); // the victim's
    }

    // Each call runs another faxdbd on the same database. Without a --ticket-key flag two of them
    // do not accept each other's tickets, which the refusal test relies on. A faxdbd that fails to
    // start makes this throw std::runtime_error.
    FaxdbdProcess start(std::vector<std::string> flags = {}) {
        testsupport::FaxdbdOptions options = testsupport::onDatabase(m_url);
        options.extraArgs = std::move(flags);
        return FaxdbdProcess(options);
    }
    // Needs an existing row with a password that is not NULL, as std::get throws on any other
    // type. The text is copied into a string before the result set goes out of scope.
    std::string storedPassword(const std::string& id) {
        const auto rows = m_db->query("SELECT G_PASS FROM GOGAEK WHERE G_ID = $1", {server::textParam(id)});
        return std::string(std::get<std::string_view>(rows.value(0, 0)));
    }

    testsupport::TempFolder m_folder;
    std::string m_url = testsupport::newDatabaseUrl(GetParam(), m_folder);
    // The tables must be set up before the connection under test is opened, so both steps sit in
    // one initialiser that runs after m_url is ready.
    std::unique_ptr<server::Database> m_db = [this] {
        testsupport::initDatabase(m_url, true);
        return server::openDatabase(m_url);
    }();
};

// One row of the table in the first test: a label for the trace, the request to send, and the
// error code it must bring. The function may also change the member's tickets before it sends.
struct Attack {
    const char* name;
    // Given the attacker (logged in as member01) and tickets of other origins, sends the attack.
    std::function<protocol::Response(Member& attacker)> send;
    // Refused is the guard's own answer. The two registrations that reuse an ID or a number expect
    // Database instead, since there it is the insert that fails.
    ErrorCode expected = ErrorCode::Refused;
};

TEST_P(Guard, AttacksAreRefusedAndChangeNoRow) {
    FaxdbdProcess server = start();
    FaxdbdProcess otherKey = start();
    FaxdbdProcess shortLived = start({"--ticket-lifetime", "1"});

    // A ticket of the same member from a faxdbd with another key, and one that has run out.
    Member elsewhere(otherKey);
    ASSERT_EQ(rowCount(elsewhere.open(lookup("member01", "pass01"))), 1u);
    Member lapsed(shortLived);
    ASSERT_EQ(rowCount(lapsed.open(lookup("member01", "pass01"))), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));

    const auto flipped = [](std::string t, std::size_t at) {
        t[at] = static_cast<char>(t[at] ^ 0x01);
        return t;
    };
    const std::vector<Attack> attacks = {
        {"history of another member", [](Member& a) { return a.open(history("victim")); }},
        {"deposits of another member", [](Member& a) { return a.open(deposits("victim")); }},
        {"charge of another member", [](Member& a) { return a.execute(charge(2)); }},
        {"charge of another member inside an own batch",
         [](Member& a) {
             return a.batch({charge(1), charge(2)});
         }},
        {"send row with the own number and another's ID", [](Member& a) { return a.execute(sendRow("1", "victim")); }},
        {"send row with another's number and the own ID",
         [](Member& a) { return a.execute(sendRow("2", "member01")); }},
        {"password change of another member", [](Member& a) { return a.execute(profile("victim", "mine")); }},
        {"own charge with no ticket",
         [](Member& a) {
             a.tickets.clear();
             return a.execute(charge(1));
         }},
        {"own charge with a ticket whose member ID was altered",
         [&](Member& a) {
             a.tickets = {flipped(a.tickets.at(0), 21)};
             return a.execute(charge(1));
         }},
        {"own charge with a ticket whose expiry was moved",
         [&](Member& a) {
             a.tickets = {flipped(a.tickets.at(0), 5)};
             return a.execute(charge(1));
         }},
        {"own charge with a truncated ticket",
         [](Member& a) {
             a.tickets = {a.tickets.at(0).substr(0, a.tickets.at(0).size() - 1)};
             return a.execute(charge(1));
         }},
        {"own charge with another faxdbd's ticket",
         [&](Member& a) {
             a.tickets = elsewhere.tickets;
             return a.execute(charge(1));
         }},
        {"own charge with an expired ticket",
         [&](Member& a) {
             a.tickets = lapsed.tickets;
             return a.execute(charge(1));
         }},
        {"history of another member with made-up bytes for a ticket",
         [&](Member& a) {
             a.tickets.push_back(std::string(80, '\x01'));
             return a.open(history("victim"));
         }},
        {"registration with a balance beyond every float",
         [](Member& a) { return a.execute(registration(3, "rich", "pw", "1E999", "100")); }},
        {"registration with a name over 4 KiB",
         [](Member& a) { return a.execute(registration(3, "long", "pw", "0", "100", std::string(5000, 'x'))); }},
        {"registration of an existing ID",
         [](Member& a) { return a.execute(registration(a.takeNumber(), "victim", "pw", "0", "100")); },
         ErrorCode::Database},
        {"registration under an existing number",
         [](Member& a) { return a.execute(registration(2, "other", "pw", "0", "100")); }},
        {"registration under the number after the counter's",
         [](Member& a) { return a.execute(registration(a.takeNumber() + 1, "squat", "pw", "0", "100")); }},
        {"registration under the number before the counter's",
         [](Member& a) { return a.execute(registration(a.takeNumber() - 1, "squat", "pw", "0", "100")); }},
    };

    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        Member attacker(server);
        ASSERT_EQ(rowCount(attacker.open(lookup("member01", "pass01"))), 1u);
        const std::string before = withoutCounter(snapshot(*m_db));
        const protocol::Response answer = attack.send(attacker);
        const auto error = testsupport::errorOf(answer);
        ASSERT_TRUE(error.has_value()) << "the attack was answered as a success";
        EXPECT_EQ(error->code, attack.expected) << error->message;
        EXPECT_TRUE(answer.tickets.empty());
        EXPECT_EQ(withoutCounter(snapshot(*m_db)), before);
    }
    EXPECT_EQ(server.log().find("victim"), std::string::npos) << "refusals are logged without values";
    EXPECT_EQ(server.log().find("secret2"), std::string::npos);
}

// What a caller without the password may still learn, and no more.
TEST_P(Guard, AnswersWithoutATicketGiveNothingAway) {
    FaxdbdProcess server = start();
    Member stranger(server);

    // This question carries no password. It gets one row, so a new member can learn that an ID is
    // taken, but only the ID itself is filled in and the other columns checked below are NULL.
    const auto duplicateTest = stranger.open("Select * From GOGAEK\nWhere G_ID = 'victim'\n");
    ASSERT_EQ(rowCount(duplicateTest), 1u) << "the registration's duplicate test still counts the row";
    EXPECT_EQ(text(duplicateTest, "G_ID"), "victim");
    for (const char* hidden : {"G_COUNT", "G_PASS", "G_NAME", "G_HDP", "G_PAY", "G_FAX_DANGA", "G_DATE"})
        EXPECT_EQ(text(duplicateTest, hidden), "NULL") << hidden;

    EXPECT_EQ(rowCount(stranger.open("Select G_ID From GOGAEK\nWhere G_ID = 'victim'\n")), 1u);
    // A wrong password and an unknown member get the same answer, no row and no error.
    EXPECT_EQ(rowCount(stranger.open(lookup("victim", "wrong"))), 0u);
    // The stored hash itself is no password.
    EXPECT_EQ(rowCount(stranger.open(lookup("victim", storedPassword("victim")))), 0u);
    EXPECT_EQ(rowCount(stranger.open(lookup("nobody", "x"))), 0u);
    // None of the answers above brought a ticket, not even those that found the row.
    EXPECT_TRUE(stranger.tickets.empty());

    // With the member's own ticket the same test shows the row, but never the stored hash.
    Member victim(server);
    ASSERT_EQ(rowCount(victim.open(lookup("victim", "secret2"))), 1u);
    const auto own = victim.open("Select * From GOGAEK\nWhere G_ID = 'victim'\n");
    EXPECT_EQ(text(own, "G_NAME"), "피해자");
    EXPECT_EQ(text(own, "G_PASS"), "NULL");
}

// The client's whole flow: log in, send (charge and row in one batch), list, change the password,
// register; what the database holds afterwards has no password in clear.
TEST_P(Guard, TheClientFlowWorksAndStoresOnlyHashes) {
    FaxdbdProcess server = start();
    Member me(server);

    const auto found = me.open(lookup("member01", "pass01"));
    ASSERT_EQ(rowCount(found), 1u);
    EXPECT_EQ(text(found, "G_PASS"), "pass01") << "the lookup answers the password as presented";
    EXPECT_EQ(text(found, "G_COUNT"), "1");
    ASSERT_EQ(me.tickets.size(), 1u);

    const std::size_t sentBefore = rowCount(me.open(history("member01")));
    EXPECT_FALSE(testsupport::errorOf(me.batch({charge(1), sendRow("1", "member01")})));
    EXPECT_EQ(text(me.open(balanceLookup("member01", "pass01")), "G_PAY"), "14900.000000");
    EXPECT_EQ(rowCount(me.open(history("member01"))), sentBefore + 1);
    EXPECT_GT(rowCount(me.open(deposits("member01"))), 0u);

    // A password change: stored hashed, the old one stops working at once, the new one works.
    const auto changed = me.execute(profile("member01", "new''pw"));
    ASSERT_FALSE(testsupport::errorOf(changed)) << testsupport::errorOf(changed)->message;
    EXPECT_EQ(changed.tickets.size(), 1u) << "setting the password proves it";
    EXPECT_EQ(rowCount(me.open(lookup("member01", "pass01"))), 0u);
    EXPECT_EQ(text(me.open(lookup("member01", "new''pw")), "G_PASS"), "new'pw");

    // A registration under the number the counter handed: prices and balance from the settings row,
    // a ticket for the new member.
    Member newcomer(server);
    const int number = newcomer.takeNumber();
    const auto registered = newcomer.execute(registration(number, "newbie", "pw3", "1E300", "-100"));
    ASSERT_FALSE(testsupport::errorOf(registered)) << testsupport::errorOf(registered)->message;
    ASSERT_EQ(registered.tickets.size(), 1u);
    EXPECT_FALSE(testsupport::errorOf(newcomer.batch({charge(number), sendRow(std::to_string(number), "newbie")})));
    const auto row = m_db->query("SELECT G_PAY, G_FAX_DANGA FROM GOGAEK WHERE G_ID = 'newbie'", {});
    EXPECT_EQ(std::get<double>(row.value(0, 1)), 100) << "the settings row's fax price";

    for (const auto& [id, password] : {std::pair{"member01", "new'pw"}, {"victim", "secret2"}, {"newbie", "pw3"}}) {
        const std::string stored = storedPassword(id);
        EXPECT_TRUE(stored.starts_with("$argon2id$v=19$")) << id << ": " << stored;
        EXPECT_EQ(stored.find(password), std::string::npos) << id;
    }
    EXPECT_EQ(server.log().find("new'pw"), std::string::npos);
}

// One client may hold tickets of several members, several of each (one per lookup): it acts for
// each of them and for no one else.
TEST_P(Guard, TicketsOfSeveralMembersServeEachOfThem) {
    FaxdbdProcess server = start();
    Member client(server);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(rowCount(client.open(lookup("member01", "pass01"))), 1u);
        // No wait after the third round, as the next lookup is for a different member.
        std::this_thread::sleep_for(std::chrono::milliseconds(i == 2 ? 0 : 1000)); // tickets of other seconds
    }
    ASSERT_EQ(rowCount(client.open(lookup("victim", "secret2"))), 1u);
    ASSERT_GE(client.tickets.size(), 4u);
    const std::string before = snapshot(*m_db);
    EXPECT_FALSE(testsupport::errorOf(client.execute(charge(1))));
    EXPECT_FALSE(testsupport::errorOf(client.execute(charge(2))));
    // The client holds tickets for members 1 and 2 only, and holding several does not widen them
    // to a third number. Any error code will do here.
    EXPECT_TRUE(testsupport::errorOf(client.execute(charge(3))).has_value());
    EXPECT_NE(snapshot(*m_db), before);
}

// Several faxdbd behind one address share a ticket key: what one issues the others accept.
TEST_P(Guard, FaxdbdSharingAKeyAcceptEachOthersTickets) {
    const auto key = m_folder.path() / "tickets.key";
    // The key file must exist before the two servers start with it.
    ASSERT_EQ(testsupport::runFaxdb({"keygen-ticket-key", key.string()}).exitCode, 0);
    FaxdbdProcess first = start({"--ticket-key", key.string()});
    FaxdbdProcess second = start({"--ticket-key", key.string()});

    Member atFirst(first);
    ASSERT_EQ(rowCount(atFirst.open(lookup("member01", "pass01"))), 1u);
    Member atSecond(second);
    // This client never logs in at the second server, so the charge below can pass only because of
    // the ticket the first one issued.
    atSecond.tickets = atFirst.tickets;
    EXPECT_FALSE(testsupport::errorOf(atSecond.execute(charge(1))));
    EXPECT_TRUE(testsupport::errorOf(atSecond.execute(charge(2))).has_value()) << "still only for that member";
}

// A stored value that is no Argon2id string, or none at all, refuses that member's logins.
TEST_P(Guard, AMalformedStoredPasswordRefusesThatMemberOnly) {
    // These are SQL literals with their own quotes, so that NULL can stand in the list without
    // them.
    for (const char* stored : {"'$argon2id$v=19$m=65536,t=2,p=1$broken'", "NULL"}) {
        SCOPED_TRACE(stored);
        m_db->executeScript(std::string("UPDATE GOGAEK SET G_PASS = ") + stored + " WHERE G_ID = 'victim'");
        // Started after the change, which shows that such a value does not block the start, unlike
        // the clear-text password in AnUnmigratedDatabaseIsRefusedAtStart. A new process also
        // cannot remember an earlier check of the old hash.
        FaxdbdProcess server = start();
        Member caller(server);
        const auto broken = testsupport::errorOf(caller.open(lookup("victim", "secret2")));
        ASSERT_TRUE(broken.has_value());
        // A wrong password would give an empty result. Here the password sent is the right one but
        // nothing can be compared with it, so the caller gets an error with a reason.
        EXPECT_EQ(broken->code, ErrorCode::Refused);
        EXPECT_NE(broken->message.find("cannot be checked"), std::string::npos) << broken->message;
        EXPECT_TRUE(caller.tickets.empty());
        EXPECT_EQ(rowCount(caller.open(lookup("member01", "pass01"))), 1u) << "the server goes on serving";
    }
}

// Each lookup shape answers what its own Select gives for the member's stored row, in the same
// columns, types and values, G_PASS being the password presented; a wrong password or an unknown
// member gets the same columns and no row.
TEST_P(Guard, TheLookupAnswersWhatItsOwnSelectGivesForTheRow) {
    FaxdbdProcess server = start();
    const std::string hash = storedPassword("victim");
    // Pairs the statement a client sends with a plain Select run directly on the database. In the
    // direct one the hash takes the place of the password, since that is what the column holds.
    const struct {
        const char* name;
        std::function<std::string(const std::string&, const std::string&)> shape;
        const char* storedSelect; // the shape's Select on the stored hash
    } shapes[] = {
        {"the whole row", lookup, "SELECT * FROM GOGAEK WHERE G_ID = $1 AND G_PASS = $2"},
        {"the balance", balanceLookup, "SELECT G_PAY FROM GOGAEK WHERE G_ID = $1 AND G_PASS = $2"},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const auto stored = m_db->query(shape.storedSelect, {server::textParam("victim"), server::textParam(hash)});
        ASSERT_EQ(stored.rowCount(), 1u);
        // The second time the verification is remembered: it must answer the same.
        for (int time = 0; time < 2; ++time) {
            // A new client each time, so no ticket from the first round goes along and both
            // answers rest on the password alone.
            Member member(server);
            const auto found = member.open(shape.shape("victim", "secret2"));
            const auto* rows = std::get_if<protocol::ResultSet>(&found.body);
            ASSERT_NE(rows, nullptr);
            ASSERT_EQ(rows->columns(), stored.columns());
            // One row must be there before its values are read below.
            ASSERT_EQ(rows->rowCount(), 1u);
            for (std::size_t c = 0; c < stored.columns().size(); ++c) {
                const bool password = stored.columns()[c].name == "G_PASS";
                // Only G_PASS differs from the stored row: the caller gets back secret2 and not
                // the hash. The balance shape has no such column, so all of it is compared as
                // stored.
                EXPECT_EQ(rows->value(0, c), password ? protocol::Value("secret2") : stored.value(0, c))
                    << stored.columns()[c].name;
            }
            EXPECT_EQ(member.tickets.size(), 1u);
        }
        // One pair has the right member with a wrong password, the other a good password under an
        // ID that does not exist.
        for (const auto& [id, password] : {std::pair{"victim", "secret3"}, {"nobody", "secret2"}}) {
            Member stranger(server);
            const auto refused = stranger.open(shape.shape(id, password));
            const auto* rows = std::get_if<protocol::ResultSet>(&refused.body);
            // The answer must be a result set and not an error, so that its columns can be
            // compared even though it has no rows.
            ASSERT_NE(rows, nullptr) << id;
            EXPECT_EQ(rows->columns(), stored.columns()) << id;
            EXPECT_EQ(rows->rowCount(), 0u) << id;
            EXPECT_TRUE(stranger.tickets.empty()) << id;
        }
    }
}

TEST_P(Guard, AnUnmigratedDatabaseIsRefusedAtStart) {
    m_db->executeScript("UPDATE GOGAEK SET G_PASS = 'clear' WHERE G_ID = 'victim'");
    try {
        start();
        // ADD_FAILURE records the failure and goes on, so the migration below is still tried.
        ADD_FAILURE() << "faxdbd started";
    } catch (const std::runtime_error& e) {
        // The count is 1 because only the victim's row was changed; the demo member's password is
        // already hashed.
        EXPECT_NE(std::string(e.what()).find("1 member password(s) in clear text; hash them once with faxdb "
                                             "migrate-passwords"),
                  std::string::npos)
            << e.what();
    }
    ASSERT_EQ(testsupport::runFaxdb({"migrate-passwords", "--database", m_url}).exitCode, 0);
    FaxdbdProcess server = start();
    Member caller(server);
    // Migration keeps the password itself: the text that stood in the column now works as the
    // login.
    EXPECT_EQ(rowCount(caller.open(lookup("victim", "clear"))), 1u);
}

// 48 wrong passwords at once from two addresses: only a few are verified, the rest refused unverified
// or held for their turn; the member's own login from a third address meanwhile goes at once, and
// the log names the address, not the member.
TEST_P(Guard, GuessingIsCappedWhileTheMembersOwnLoginGoesAtOnce) {
    FaxdbdProcess server = start({"--max-per-address", "32"}); // 24 guessers from each address
    std::vector<std::unique_ptr<Member>> guessers;
    for (int i = 0; i < 48; ++i)
        guessers.push_back(std::make_unique<Member>(server, i % 2 ? "127.0.0.2" : "127.0.0.3"));
    std::atomic<int> wrong = 0, refused = 0, guessesLeft = 48;
    std::vector<std::thread> threads;
    for (int i = 0; i < 48; ++i)
        threads.emplace_back([&, i] {
            const auto answer = guessers[i]->open(lookup("victim", "guess" + std::to_string(i)));
            if (const auto error = testsupport::errorOf(answer))
                refused += error->code == ErrorCode::Refused;
            else
                wrong += rowCount(answer) == 0;
            --guessesLeft;
        });
    while (wrong + refused < 12) // the first turns are given; others wait for theirs
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Member own(server, "127.0.0.4");
    EXPECT_EQ(rowCount(own.open(lookup("victim", "secret2"))), 1u);
    EXPECT_GT(guessesLeft.load(), 0) << "the member's own login waited behind the guesses";
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong + refused, 48);
    EXPECT_LE(wrong.load(), 24) << "ten, the first of each address, then one a second";
    EXPECT_GE(refused.load(), 24);
    EXPECT_NE(server.log().find("wrong passwords: 10 within 15 minutes for one member or from 127.0.0."),
              std::string::npos)
        << server.log();
    EXPECT_EQ(server.log().find("victim"), std::string::npos);
}

// A registration takes the number the counter handed its own client, and no other: two clients
// registering at once each get their own, and neither can take the other's.
TEST_P(Guard, ARegistrationTakesOnlyTheNumberTheCounterHandedItsClient) {
    FaxdbdProcess server = start();
    Member first(server), second(server);
    const int a = first.takeNumber();
    const int b = second.takeNumber();
    ASSERT_NE(a, b);
    const auto stolen = testsupport::errorOf(first.execute(registration(b, "first", "pw", "0", "100")));
    ASSERT_TRUE(stolen.has_value());
    EXPECT_EQ(stolen->code, ErrorCode::Refused);
    EXPECT_NE(stolen->message.find("the number the member counter handed this client"), std::string::npos)
        << stolen->message;
    EXPECT_FALSE(testsupport::errorOf(second.execute(registration(b, "second", "pw", "0", "100"))));
    EXPECT_FALSE(testsupport::errorOf(first.execute(registration(a, "first", "pw", "0", "100"))));
    const auto rows =
        m_db->query("SELECT G_COUNT, G_ID FROM GOGAEK WHERE G_ID IN ('first', 'second') ORDER BY G_ID", {});
    ASSERT_EQ(rows.rowCount(), 2u);
    EXPECT_EQ(std::get<std::int64_t>(rows.value(0, 0)), a);
    EXPECT_EQ(std::get<std::int64_t>(rows.value(1, 0)), b);
    // The number after the one handed is nobody's yet, and not this client's either.
    Member third(server);
    const int c = third.takeNumber();
    EXPECT_TRUE(testsupport::errorOf(third.execute(registration(c + 1, "third", "pw", "0", "100"))).has_value());
}

// A password change ends the tickets issued before it: at once on the faxdbd that made it, and on
// another faxdbd sharing the key as soon as it reads the member's row.
TEST_P(Guard, APasswordChangeEndsTheTicketsIssuedBeforeIt) {
    const auto key = m_folder.path() / "tickets.key";
    ASSERT_EQ(testsupport::runFaxdb({"keygen-ticket-key", key.string()}).exitCode, 0);
    FaxdbdProcess server = start({"--ticket-key", key.string()});
    Member thief(server), owner(server);
    ASSERT_EQ(rowCount(thief.open(lookup("victim", "secret2"))), 1u);
    ASSERT_FALSE(testsupport::errorOf(thief.execute(charge(2))));
    ASSERT_EQ(rowCount(owner.open(lookup("victim", "secret2"))), 1u);
    ASSERT_FALSE(testsupport::errorOf(owner.execute(profile("victim", "fresh"))));

    const auto ended = testsupport::errorOf(thief.execute(charge(2)));
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->code, ErrorCode::Refused);
    EXPECT_NE(ended->message.find("issued before the member's password was last set"), std::string::npos)
        << ended->message;
    EXPECT_FALSE(testsupport::errorOf(owner.execute(charge(2)))) << "the ticket the change gave goes on";

    FaxdbdProcess other = start({"--ticket-key", key.string()});
    Member thiefElsewhere(other);
    thiefElsewhere.tickets = thief.tickets;
    EXPECT_TRUE(testsupport::errorOf(thiefElsewhere.execute(charge(2))).has_value());
    Member ownerElsewhere(other);
    ownerElsewhere.tickets = owner.tickets;
    EXPECT_FALSE(testsupport::errorOf(ownerElsewhere.execute(charge(2))));
}

// Registrations from one address are limited per hour (10 by default); the refusal speaks Korean
// to the member, and another address still registers.
TEST_P(Guard, RegistrationsFromOneAddressAreLimited) {
    FaxdbdProcess server = start();
    Member flood(server, "127.0.0.5");
    for (int i = 0; i < 10; ++i) {
        flood.tickets.clear(); // a request carries at most 16
        const auto answer = flood.execute(registration(flood.takeNumber(), "junk" + std::to_string(i), "pw", "0", "0"));
        ASSERT_FALSE(testsupport::errorOf(answer)) << i << ": " << testsupport::errorOf(answer)->message;
    }
    const auto refused =
        testsupport::errorOf(flood.execute(registration(flood.takeNumber(), "junk10", "pw", "0", "0")));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, ErrorCode::Refused);
    EXPECT_NE(refused->message.find("[회원등록 제한] 같은 곳에서 한 시간에 등록할 수 있는 회원 수를 넘었습니다."),
              std::string::npos)
        << refused->message;
    EXPECT_TRUE(m_db->query("SELECT G_ID FROM GOGAEK WHERE G_ID = 'junk10'", {}).rowCount() == 0);
    Member elsewhere(server, "127.0.0.6");
    EXPECT_FALSE(testsupport::errorOf(elsewhere.execute(registration(elsewhere.takeNumber(), "real", "pw", "0", "0"))));
}

TEST_P(Guard, AnOldClientIsTurnedAwayWithTheReason) {
    FaxdbdProcess server = start();
    // Uses the plain client and not Member, whose constructor would already have done the
    // handshake.
    FaxdbdClient old(server.host(), server.port());
    try {
        old.hello("Main_K1"); // the current version: accepted
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    // Version 1 knew no tickets, version 2 no answers in parts.
    for (const std::uint16_t version : {1, 2}) {
        FaxdbdClient older(server.host(), server.port());
        // The frame is built by hand because hello sends the current version. Each old version
        // gets its own connection, as the handshake is the first thing sent on it.
        older.sendRaw(protocol::encodeFrame(protocol::Hello{version, "Main_K1"}));
        const auto payload = older.readFrame();
        ASSERT_TRUE(payload.has_value());
        const auto error = testsupport::errorOf(protocol::decodeResponse(*payload));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, ErrorCode::Protocol);
        // The wording is compared in full, including both version numbers, so a new protocol
        // version or a changed message in the server needs a change here too.
        EXPECT_NE(error->message.find("this client speaks protocol version " + std::to_string(version) +
                                      "; the data server speaks version 3 (answers in parts): install the current "
                                      "client"),
                  std::string::npos)
            << error->message;
    }
}

// Each test runs once per backend, and the backend's name becomes the end of the test's name.
// GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, Guard, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& backend) { return testsupport::backendName(backend.param); });

} // namespace
