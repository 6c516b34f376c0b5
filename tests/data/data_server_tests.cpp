// The data modules and helpers against a real faxdbd on loopback, each test with a fresh
// temporary SQLite database seeded directly.
#include "data/DB_Utils.h"
#include "data/DM0_Prg.h"
#include "data/DM1_Prg.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/remotequery/QueryError.h"
#include "tests/support/ClientConnection.h"
#include "tests/support/FaxdbdProcess.h"
#include "tests/support/SeededDatabase.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using remotequery::QueryError;

namespace {

const QString kOpenTableFailed =
    QStringLiteral("[서버 저장에러] 자료 접근에 문제가 있습니다.. 다시 모든화면을 닫고 다시 시작하십시요...");
// Differs from the next text just in its ending: one period when the attempts ran out, three when
// the server failed. The tests compare whole texts, so the two must not be merged.
const QString kCounterNotTaken = QStringLiteral("자료(Data)서버 연결를 다시한번 확인하시기바랍니다.");
const QString kCounterFailed = QStringLiteral("자료(Data)서버 연결를 다시한번 확인하시기바랍니다...");

// Quotes are doubled for SQL, so the second member is o'neil with the password pw's. The deposit
// 1234567.891 has a third decimal to show rounding in the grid, and the GOGAEK counter stands at
// 41, so the next number is 42.
constexpr const char* kSeed = R"sql(
INSERT INTO SYSDB VALUES ('TVRL', 'tavrel_fax', 'gateway-secret', 20, 0, 100, 0, 1, '점검 중입니다');
INSERT INTO GOGAEK VALUES (1, 'member01', 'pass01', '홍길동', '010-1234-5678', '', 'hong@example.com', 15000, 20, 100, '2026-01-05');
INSERT INTO GOGAEK VALUES (2, 'o''neil', 'pw''s', 'O''Neil Trading', '010-9999-0000', '', 'on@example.com', 500.5, 20, 120, '2026-02-01');
INSERT INTO SF_PAY (G_ID, P_DATE, P_TIME, P_GUBUN, P_NAME, P_PAY, G_COUNT) VALUES ('member01', '2026-03-02', '10:00:00', '입금', '', 1234567.891, 1);
INSERT INTO SF_PAY (G_ID, P_DATE, P_TIME, P_GUBUN, P_NAME, P_PAY, G_COUNT) VALUES ('member01', '2026-03-01', '09:30:00', '입금', '', 15000, 1);
INSERT INTO MAXTABLEDB VALUES ('GOGAEK', 41);
)sql";

// A chain of database, server and client, built anew for each test. The members depend on those
// declared above them: the database needs the folder, the server the database's URL, and the data
// modules the running server. Destruction goes the other way, so the client is gone before its
// server.
class LiveDataServer : public testing::Test {
protected:
    LiveDataServer() {
        dm0.setConnectionLostHandler([this] { events.push_back("connection lost"); });
    }
    ~LiveDataServer() override {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }

    // Reads straight from the database, past the server and client under test. The row must exist,
    // since the first value is taken without a check.
    std::int64_t counter(const std::string& name) {
        const protocol::ResultSet rs =
            db.query("Select MAX_COUNT From MAXTABLEDB Where TABLE_NAME = $1", {testsupport::textParam(name)});
        return std::get<std::int64_t>(rs.value(0, 0));
    }
    double balance(int member) {
        const protocol::ResultSet rs =
            db.query("Select G_PAY From GOGAEK Where G_COUNT = $1", {testsupport::integerParam(member)});
        return std::get<double>(rs.value(0, 0));
    }
    // The member lookup the client runs before each action; its answer earns the member's ticket,
    // without which the data server lists and charges nothing.
    void logIn() {
        // A failed ASSERT returns from this helper alone, so the calling test would go on without
        // its ticket.
        OpenTable(dm1.GoQ, "GOGAEK", "G_COUNT", "*", "G_ID = 'member01' and G_PASS = 'pass01'", "", 1);
        ASSERT_TRUE(dm1.GoQ.isOpen()) << server.log();
    }
    std::vector<QString> boxTexts() const {
        std::vector<QString> texts;
        for (const auto& b : dialogs.recorder.boxes)
            texts.push_back(b.text);
        return texts;
    }

    QTemporaryDir folder;
    // A new database in a private folder, with the schema and the rows above.
    testsupport::SeededDatabase db{"sqlite:" + folder.filePath("fax.sqlite3").toStdString(), kSeed};
    // Works on the database seeded above, so rows changed directly through db are seen by the
    // server as well.
    testsupport::FaxdbdProcess server{testsupport::onDatabase(db.url())};
    platform::ScopedRecordingDialogs dialogs;
    TDM0 dm0{testsupport::clientConnectionTo(server)};
    TDM1 dm1{dm0};
    std::vector<std::string> events;
};

// The text sent has one line each for the select, the condition and the order, and an empty
// condition or order leaves its line out. The maximum does not appear in it: 1 and 0 give the same
// form. The login comes first because the deposit list needs the member's ticket.
TEST_F(LiveDataServer, OpenTableSendsTheTextsItIsGivenUnchanged) {
    logIn();
    struct Case {
        // A reference, so each case opens the fixture's own query and its result can still be read
        // after the loop.
        remotequery::Query& query;
        QString table, keys, fields, where, order;
        int maximum;
        QString sent;
        int rows;
    };
    const Case cases[] = {
        {dm1.SVQ1, "SYSDB", "M_MM_ID", "*", "", "", 1, "Select * From SYSDB\n", 1},
        {dm1.GoQ, "GOGAEK", "G_COUNT", "G_PAY", "G_ID = 'o''neil' and G_PASS = 'pw''s'", "", 1,
         "Select G_PAY From GOGAEK\nWhere G_ID = 'o''neil' and G_PASS = 'pw''s'\n", 1},
        {dm1.PAYQ, "SF_PAY", "P_COUNT", "*", "P_DATE > '2026-01-01' and P_DATE < '2026-12-31' And G_ID = 'member01'",
         "P_DATE Desc,P_TIME Desc", 0,
         "Select * From SF_PAY\nWhere P_DATE > '2026-01-01' and P_DATE < '2026-12-31' And G_ID = 'member01'\n"
         "Order By P_DATE Desc,P_TIME Desc\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.toStdString());
        OpenTable(c.query, c.table, c.keys, c.fields, c.where, c.order, c.maximum);
        EXPECT_EQ(c.query.lastSentSql(), c.sent);
        ASSERT_TRUE(c.query.isOpen()) << server.log();
        EXPECT_EQ(c.query.recordCount(), c.rows);
        EXPECT_EQ(c.query.tableName(), c.table);
        EXPECT_EQ(c.query.keyFields(), c.keys);
    }
    // GoQ still holds the result of the second case, since the third one opened PAYQ.
    EXPECT_DOUBLE_EQ(dm1.GoQ.fieldByName(QStringLiteral("G_PAY")).asFloat(), 500.5);
    EXPECT_TRUE(dialogs.recorder.boxes.empty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(dm0.pool().connectionCount(), 1) << "one connection, reused";
}

// Field names are found whatever their case, as g_name shows. A wrong password gives an open query
// without rows, whose fields read as 0 or an empty text, so a caller must look at recordCount to
// tell a missing member from one with no balance. An unknown field name throws even then.
TEST_F(LiveDataServer, FieldsReadTheFirstRowAndAnEmptyResultReadsAsNothing) {
    OpenTable(dm1.GoQ, "GOGAEK", "G_COUNT", "*", "G_ID = 'member01' and G_PASS = 'pass01'", "", 1);
    ASSERT_TRUE(dm1.GoQ.isOpen());
    EXPECT_EQ(dm1.GoQ.fieldByName("G_COUNT").asInteger(), 1);
    EXPECT_EQ(dm1.GoQ.fieldByName("g_name").asText(), QStringLiteral("홍길동"));
    EXPECT_EQ(dm1.GoQ.fieldByName("G_FAX_DANGA").asInteger(), 100);
    EXPECT_EQ(dm1.GoQ.fieldByName("G_DATE").asDate(), QDate(2026, 1, 5));

    OpenTable(dm1.GoQ, "GOGAEK", "G_COUNT", "*", "G_ID = 'member01' and G_PASS = 'wrong'", "", 1);
    ASSERT_TRUE(dm1.GoQ.isOpen());
    EXPECT_EQ(dm1.GoQ.recordCount(), 0);
    EXPECT_EQ(dm1.GoQ.fieldByName("G_PAY").asFloat(), 0.0);
    EXPECT_EQ(dm1.GoQ.fieldByName("G_COUNT").asInteger(), 0);
    EXPECT_EQ(dm1.GoQ.fieldByName("G_NAME").asText(), QString());
    EXPECT_THROW(dm1.GoQ.fieldByName("NO_SUCH_FIELD"), QueryError);
}

TEST_F(LiveDataServer, DepositGridShowsAmountsInTheirDisplayFormat) {
    logIn();
    for (int round = 0; round < 2; ++round) { // the format is set again after every open
        OpenTable(dm1.PAYQ, "SF_PAY", "P_COUNT", "*",
                  "P_DATE > '2026-01-01' and P_DATE < '2026-12-31' And G_ID = 'member01'", "P_DATE Desc,P_TIME Desc",
                  0);
        // The query asks for all columns, so the position is looked up by name. The order is by
        // date descending, which puts the deposit of 2 March in row 0 and that of 1 March in row
        // 1.
        const int pay = *dm1.PAYQ.fieldIndex("P_PAY");
        ASSERT_EQ(dm1.PAY_DS.rowCount(), 2);
        EXPECT_EQ(dm1.PAY_DS.headerData(pay, Qt::Horizontal).toString(), QStringLiteral("P_PAY"));
        EXPECT_EQ(dm1.PAY_DS.index(0, pay).data().toString(), QStringLiteral("1,234,567.89"));
        EXPECT_EQ(dm1.PAY_DS.index(1, pay).data().toString(), QStringLiteral("15,000"));
        EXPECT_EQ(dm1.PAY_DS.index(1, *dm1.PAYQ.fieldIndex("P_DATE")).data().toDate(), QDate(2026, 3, 1));
        EXPECT_FALSE(dm1.PAY_DS.flags(dm1.PAY_DS.index(0, pay)) & Qt::ItemIsEditable);
    }
    // The grid model follows its query: closing the query empties the grid without a further call.
    dm1.PAYQ.close();
    EXPECT_EQ(dm1.PAY_DS.rowCount(), 0);
}

TEST_F(LiveDataServer, OpenTableReportsARefusalOnceAndPassesNothingOn) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::PointingHandCursor));
    // Opened successfully first, so the refused open below has an earlier result to drop. Had the
    // old rows stayed, a caller could take them for the answer to the new request.
    OpenTable(dm1.SVQ1, "SYSDB", "M_MM_ID", "*", "", "", 1);
    ASSERT_TRUE(dm1.SVQ1.isOpen());

    OpenTable(dm1.SVQ1, "NOPE", "M_MM_ID", "*", "", "", 1);
    EXPECT_EQ(boxTexts(), std::vector<QString>{kOpenTableFailed});
    EXPECT_EQ(dialogs.recorder.boxes[0].icon, platform::BoxIcon::None);
    EXPECT_FALSE(dm1.SVQ1.isOpen()) << "the earlier result is gone too";
    EXPECT_THROW(dm1.SVQ1.fieldByName("M_MY_ID"), QueryError);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(events.empty()) << "a refusal is not a lost connection";
}

TEST_F(LiveDataServer, ServerGoneAfterUseRaisesConnectionLostBeforeTheMessage) {
    OpenTable(dm1.SVQ1, "SYSDB", "M_MM_ID", "*", "", "", 1);
    ASSERT_TRUE(dm1.SVQ1.isOpen());
    // The pool still holds the connection of the first open, so the next open meets a line that
    // was good and has since broken.
    server.terminate();

    // Replaces the fixture's handler with one that also notes the number of boxes at that moment;
    // 0 shows that it ran before OpenTable's message.
    dm0.setConnectionLostHandler([this] {
        events.push_back("connection lost, boxes so far: " + std::to_string(dialogs.recorder.boxes.size()));
    });
    OpenTable(dm1.SVQ1, "SYSDB", "M_MM_ID", "*", "", "", 1);
    EXPECT_EQ(events, std::vector<std::string>{"connection lost, boxes so far: 0"});
    EXPECT_EQ(boxTexts(), std::vector<QString>{kOpenTableFailed});
    EXPECT_FALSE(dm1.SVQ1.isOpen());
    // The broken connection is taken out of the pool and not kept for the next request.
    EXPECT_EQ(dm0.pool().connectionCount(), 0);
}

// The stored counter and the returned number are both 42: the value handed out is the one written
// back.
TEST_F(LiveDataServer, NextCounterTakesTheNextNumber) {
    EXPECT_EQ(NextCounter(dm1.Temp_Q1, "GOGAEK"), 42);
    EXPECT_EQ(counter("GOGAEK"), 42);
    EXPECT_TRUE(dialogs.recorder.boxes.empty());
}

// Traced: the first read gives 41, the other client moves the counter to 42, and our update, which
// asks for 41, changes no row. The second read gives 42 and its update succeeds, so the result is
// 43 and the number 42 is not handed out twice.
TEST_F(LiveDataServer, NextCounterRetriesWhenAnotherClientMovesTheCounterFirst) {
    // A second client with its own connection takes a number between our read and our update.
    TDM0 other(testsupport::clientConnectionTo(server));
    remotequery::Query otherQuery(other.session());
    int reads = 0;
    // afterOpen fires inside NextCounter, after its read and before its update, which places the
    // other client's change exactly in the gap.
    QObject::connect(&dm1.Temp_Q1, &remotequery::Query::afterOpen, [&] {
        // Interferes with the first read alone, so the second attempt can succeed.
        if (++reads != 1)
            return;
        otherQuery.setSql("Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = 'GOGAEK') and "
                          "(MAX_COUNT = 41)");
        // One changed row confirms that the other client really took the number; otherwise the
        // retry would not be tested.
        EXPECT_EQ(otherQuery.execute(), 1);
    });

    EXPECT_EQ(NextCounter(dm1.Temp_Q1, "GOGAEK"), 43);
    EXPECT_EQ(reads, 2) << "the first update changed nothing, the second attempt succeeded";
    EXPECT_EQ(counter("GOGAEK"), 43);
    EXPECT_TRUE(dialogs.recorder.boxes.empty());
}

// SF_DB has no row in MAXTABLEDB, so each read is empty and counts as 0, and the update that
// follows matches nothing. The loop ends after 101 reads with the one-period text and
// kNoCounterValue.
TEST_F(LiveDataServer, NextCounterWithoutItsRowGivesUpAfter101Attempts) {
    int reads = 0;
    QObject::connect(&dm1.Temp_Q1, &remotequery::Query::afterOpen, [&] {
        ++reads;
        EXPECT_EQ(dm1.Temp_Q1.field(0).asInteger(), 0);
    });
    EXPECT_EQ(NextCounter(dm1.Temp_Q1, "SF_DB"), kNoCounterValue);
    EXPECT_EQ(reads, 101);
    EXPECT_EQ(boxTexts(), std::vector<QString>{kCounterNotTaken});
}

TEST_F(LiveDataServer, NextCounterReportsAServerFailureWithThreePeriods) {
    // With the table gone the server refuses the read. That is a server failure, not a counter
    // taken by others, so the text with three periods is shown, and the connection-lost handler
    // stays silent.
    db.runScript("DROP TABLE MAXTABLEDB");
    EXPECT_EQ(NextCounter(dm1.Temp_Q1, "GOGAEK"), kNoCounterValue);
    EXPECT_EQ(boxTexts(), std::vector<QString>{kCounterFailed});
    EXPECT_TRUE(events.empty());
}

// Three results to keep apart: 1 for a changed row, 0 for a valid update that matches no row, and
// an exception for a refused statement. NextCounter's retry depends on a missed update not being
// an error.
TEST_F(LiveDataServer, ExecSqlReturnsTheCountOrThrowsWhatTheServerRefused) {
    logIn();
    EXPECT_EQ(ExecSql("Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = 1"), 1);
    EXPECT_DOUBLE_EQ(balance(1), 14900);
    EXPECT_EQ(ExecSql("Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = 'GOGAEK') and "
                      "(MAX_COUNT = 999)"),
              0);

    try {
        ExecSql("Select * From NOPE");
        // Reached just when nothing was thrown; without it the test would pass although the
        // statement was accepted.
        ADD_FAILURE() << "a refused statement did not throw";
    } catch (const QueryError& e) {
        EXPECT_EQ(e.kind(), QueryError::Kind::Refused);
        EXPECT_FALSE(e.message().isEmpty());
    }
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(dialogs.recorder.boxes.empty()) << "ExecSql shows nothing itself";
}

TEST_F(LiveDataServer, ExecSqlAtomicAppliesAllStatementsOrNone) {
    logIn();
    const QString charge = "Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = 1";
    const QString sendRow = "Insert Into SF_DB (G_COUNT, G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, "
                            "SF_MEMO, SF_YN, SMS_DANGA, FAX_DANGA) Values ('1', 'member01', 'FAX', current_date, "
                            "current_Time, 'FAX', '021234567', '/tmp/a.jpg', '전송', 0, 100)";
    // A new member under the number the counter handed, with an existing ID: the database refuses
    // it after the charge ran.
    const int number = NextCounter(dm1.Temp_Q1, QStringLiteral("GOGAEK"));
    // The number from the counter is 42, which no member has, so the refusal comes from the ID
    // alone.
    const QString duplicate = "Insert Into GOGAEK (G_COUNT, G_ID, G_PASS, G_NAME, G_HDP, G_EMAIL, G_DATE, G_PAY, "
                              "G_SMS_DANGA, G_FAX_DANGA) Values (" +
                              QString::number(number) + ", 'member01', 'pw', 'x', '', '', current_date, 0, 0, 0)";

    // Charge and send row go through together: 15000 becomes 14900 and one row is stored.
    ExecSqlAtomic({charge, sendRow});
    EXPECT_DOUBLE_EQ(balance(1), 14900);
    EXPECT_EQ(db.query("Select SF_YOU_HDP From SF_DB").rowCount(), 1u);

    // The charge is valid by itself and runs first. Without the rollback the balance would be
    // 14800.
    EXPECT_THROW(ExecSqlAtomic({charge, duplicate}), QueryError);
    EXPECT_DOUBLE_EQ(balance(1), 14900) << "the charge of the failed batch was rolled back";
    EXPECT_TRUE(events.empty());
}

// A refusal the server words for the member (a registration over its limit) reaches the member
// as the server wrote it; other refusals keep the client's own text.
TEST_F(LiveDataServer, ARefusalTheServerWordsInKoreanIsShownAsItsOwn) {
    // A second server on the same database with a limit of 0, so the very first registration is
    // already over it. The fixture's own server keeps its normal limit.
    testsupport::FaxdbdProcess closed(
        {.database = server.databaseUrl(), .demo = false, .extraArgs = {"--registrations-per-hour", "0"}});
    TDM0 dm(testsupport::clientConnectionTo(closed));
    remotequery::Query q(dm.session());
    // Takes a number first, as a registration does, so that the insert is turned down for the
    // limit.
    const int number = NextCounter(q, QStringLiteral("GOGAEK"));
    q.setSql("Insert Into GOGAEK (G_COUNT, G_ID, G_PASS, G_NAME, G_HDP, G_EMAIL, G_DATE, G_PAY, G_SMS_DANGA, "
             "G_FAX_DANGA) Values (" +
             QString::number(number) + ", 'newbie', 'pw', 'x', '', '', current_date, 0, 0, 0)");
    try {
        q.execute();
        ADD_FAILURE() << "a registration beyond the limit was taken";
    } catch (const QueryError& e) {
        EXPECT_EQ(e.kind(), QueryError::Kind::Refused);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("[회원등록 제한]"))) << e.message().toStdString();
    }
    // The same query object is used again after its refusal. This time the member gets the
    // client's general text, with no mention of the table.
    q.setSql("Select * From NOPE");
    try {
        q.execute();
        ADD_FAILURE() << "a refused statement did not throw";
    } catch (const QueryError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("자료 서버가 이 요청을 받아들이지 않았습니다. 고객지원센터에 문의하시기 바랍니다."));
    }
}

TEST_F(LiveDataServer, AnIdleConnectionTheServerClosedIsReplacedQuietly) {
    // A server that closes idle connections after a second.
    testsupport::FaxdbdProcess impatient(
        {.database = server.databaseUrl(), .demo = false, .extraArgs = {"--idle-timeout", "1"}});
    TDM0 dm(testsupport::clientConnectionTo(impatient));
    std::vector<std::string> lost;
    dm.setConnectionLostHandler([&] { lost.push_back("lost"); });
    remotequery::Query q(dm.session());
    q.setSql("Select * From SYSDB");
    q.open();
    // Waits for the server's log to report the closed connection, which is surer than a fixed
    // pause; the 20 seconds just keep a failing test from hanging.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (impatient.log().find("idle time-out") == std::string::npos && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    // If the connection had not been closed, the second open would succeed trivially and prove
    // nothing.
    ASSERT_NE(impatient.log().find("idle time-out"), std::string::npos) << impatient.log();

    // The pooled connection is dead by now, so the query has to run on a new one, without calling
    // the connection-lost handler.
    q.open();
    EXPECT_EQ(q.recordCount(), 1);
    EXPECT_TRUE(lost.empty());
}

TEST_F(LiveDataServer, AServerAtItsLimitTurnsTheSessionDownWithItsReason) {
    testsupport::FaxdbdProcess full(
        {.database = server.databaseUrl(), .demo = false, .extraArgs = {"--max-connections", "1"}});
    // This client takes the one place there is. Its connection stays in the pool after the open,
    // so the place remains occupied while the second client tries.
    TDM0 first(testsupport::clientConnectionTo(full));
    remotequery::Query holder(first.session());
    holder.setSql("Select * From SYSDB");
    holder.open();

    TDM0 second(testsupport::clientConnectionTo(full));
    second.setConnectionLostHandler([this] { events.push_back("connection lost"); });
    remotequery::Query q(second.session());
    q.setSql("Select * From SYSDB");
    try {
        q.open();
        ADD_FAILURE() << "a second session was served beyond the limit";
    } catch (const QueryError& e) {
        // A session turned down by the server counts as a transport failure, not as a refused
        // statement, so the connection-lost handler runs and the connection is not kept.
        EXPECT_TRUE(e.isTransportFailure());
        EXPECT_TRUE(e.detail().contains("did not accept the session")) << e.detail().toStdString();
    }
    EXPECT_EQ(events, std::vector<std::string>{"connection lost"});
    EXPECT_EQ(second.pool().connectionCount(), 0);
}

} // namespace
