// Registrations that meet other clients and broken lines: two registrations of one ID through two
// connections (this process and a second client process), and a line that breaks at the
// statement. A relay in front of faxdbd decides when the statements go on (HoldingRelay).
#include "data/DB_Utils.h"
#include "data/DM0_Prg.h"
#include "data/DM1_Prg.h"
#include "shell/Termination.h"
#include "tests/member/HoldingRelay.h"
#include "tests/member/MemberBoxes.h"
#include "tests/member/MemberFixture.h"
#include "tests/send/SendData.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ClientConnection.h"
#include "tests/support/TestDatabases.h"
#include "tests/ui/DataServerWindow.h"
#include "tests/ui/QtPrinters.h"
#include "ui/Main_Prg.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace membertest {
namespace {

using namespace std::chrono_literals;

const std::string kInsertMarker = "Insert Into GOGAEK";

const std::string kSeed = std::string(sendtest::kSeed) +
                          "INSERT INTO MAXTABLEDB VALUES ('GOGAEK', 1); UPDATE SYSDB SET M_SEVICE_SMS_PAY = 3000";

// A client of this process whose connections go through a relay; its own data modules, so its
// statements take its own connections.
class RelayedClient {
public:
    explicit RelayedClient(const HoldingRelay& relay, const testsupport::FaxdbdProcess& server)
        : m_dm0(relayed(relay, server))
        , m_dm1(m_dm0) {
        m_dm0.setConnectionLostHandler([this] { ++connectionLosses; });
        OpenTable(m_dm1.SVQ1, QStringLiteral("SYSDB"), QStringLiteral("M_MM_ID"), QStringLiteral("*"), QString(),
                  QString(), 1);
        EXPECT_TRUE(m_dm1.SVQ1.isOpen());
    }

    TDM1& dm1() { return m_dm1; }
    int connectionLosses = 0;

private:
    static remotequery::ConnectionSettings relayed(const HoldingRelay& relay,
                                                   const testsupport::FaxdbdProcess& server) {
        remotequery::ConnectionSettings s = testsupport::clientConnectionTo(server);
        s.port = relay.port();
        return s;
    }

    TDM0 m_dm0;
    TDM1 m_dm1;
};

// On both backends: the unique member ID is a constraint of each. The data server is the window
// tests' own; the windows' parts are the relayed clients'.
class MemberRace : public testing::TestWithParam<testsupport::Backend>, protected uitest::DataServer {
protected:
    MemberRace()
        : DataServer(GetParam(), kSeed) {}

    std::vector<std::string> storedPasswordsOf(const std::string& id) const {
        const protocol::ResultSet rs =
            m_db.query("SELECT G_PASS FROM GOGAEK WHERE G_ID = $1", {testsupport::textParam(id)});
        std::vector<std::string> stored;
        for (std::size_t r = 0; r < rs.rowCount(); ++r)
            stored.emplace_back(std::get<std::string_view>(rs.value(r, 0)));
        return stored;
    }
    static void fillAndSave(TMember_Form& form, const QString& id, const QString& password) {
        Ui::TMember_Form& ui = *form.ui();
        ui.Dong_CBox->setChecked(true);
        ui.PC->setCurrentWidget(ui.TabSheet2);
        ui.eID->setText(id);
        ui.ePW->setText(password);
        ui.ePW2->setText(password);
        ui.eGo->setText(QStringLiteral("경주자"));
        ui.eHP->setText(QStringLiteral("010-5555-0000"));
        QTest::mouseClick(ui.Pro_Button1, Qt::LeftButton);
    }

    platform::ScopedRecordingDialogs m_dialogs;
};

// Both clients pass the duplicate test before either INSERT runs; the member table's unique ID
// lets only the first in, and the other client learns it from the error report.
TEST_P(MemberRace, TwoRegistrationsOfOneIdMakeOneMember) {
    HoldingRelay relay(m_server.host(), m_server.port(), kInsertMarker, HoldingRelay::Mode::Hold);
    const std::filesystem::path output = m_folder.filePath(QStringLiteral("other-client.txt")).toStdString();
    const pid_t other = testsupport::spawnChild(
        {MEMBER_REGISTER_PATH, "127.0.0.1", std::to_string(relay.port()), "racer", "other-pw", "다른손님", "010-1"},
        {.stderrFile = m_folder.filePath(QStringLiteral("other-client.log")).toStdString(),
         .stdoutFile = output,
         .stdoutFd = -1,
         .workDir = {}});
    // The other client has passed its duplicate test and taken its number; its INSERT waits.
    ASSERT_TRUE(relay.waitForMarked(1, 30s)) << testsupport::readWholeFile(output);

    RelayedClient here(relay, m_server);
    std::vector<std::pair<QString, QString>> saved;
    TMember_Form form(MemberFormContext{
        here.dm1(), [&saved](const QString& id, const QString& password) { saved.emplace_back(id, password); }});
    form.show();
    fillAndSave(form, QStringLiteral("racer"), QStringLiteral("my-pw"));

    EXPECT_EQ(testsupport::waitOrKill(other, 30s), 0);
    const std::string shownThere = testsupport::readWholeFile(output);
    EXPECT_NE(shownThere.find("회원등록완료|[회원등록완료]"), std::string::npos) << shownThere;
    EXPECT_NE(shownThere.find("saved"), std::string::npos) << shownThere;
    EXPECT_EQ(shownThere.find("open"), std::string::npos) << shownThere;

    // Here: only the error report; nothing handed back, the window open as typed.
    ASSERT_EQ(m_dialogs.recorder.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.recorder.boxes[0].icon, BoxIcon::Error);
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.ui()->ePW->text(), "my-pw");

    const std::vector<std::string> stored = storedPasswordsOf("racer");
    ASSERT_EQ(stored.size(), 1u) << "exactly one member row";
    EXPECT_TRUE(testsupport::storedPasswordMatches("racer", "other-pw", stored[0])) << "the first INSERT won";
}

// The line breaks when the statement goes out: the error report, nothing stored or handed back.
TEST_P(MemberRace, ALineThatBreaksAtTheInsertReachesTheErrorReport) {
    HoldingRelay relay(m_server.host(), m_server.port(), kInsertMarker, HoldingRelay::Mode::Cut);
    RelayedClient here(relay, m_server);
    bool saved = false;
    TMember_Form form(MemberFormContext{here.dm1(), [&saved](const QString&, const QString&) { saved = true; }});
    form.show();
    fillAndSave(form, QStringLiteral("newbie"), QStringLiteral("pw"));

    EXPECT_EQ(here.connectionLosses, 1);
    ASSERT_EQ(m_dialogs.recorder.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.recorder.boxes[0].icon, BoxIcon::Error);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(storedPasswordsOf("newbie").empty());
}

TEST_P(MemberRace, ALineThatBreaksAtTheProfileUpdateReachesTheErrorReport) {
    HoldingRelay relay(m_server.host(), m_server.port(), "UPDATE GOGAEK Set", HoldingRelay::Mode::Cut);
    RelayedClient here(relay, m_server);
    shell::TerminationRequest termination;
    TMain_Form main(MainFormContext{here.dm1(),
                                    termination,
                                    shell::CommandLine({}),
                                    {},
                                    shell::ClientFolders(m_folder.path(), m_folder.path(), m_folder.path())});
    main.show();
    main.ui()->eID->setText(sendtest::kMemberId);
    main.ui()->ePW->setText(sendtest::kMemberPassword);
    main.ui()->Pay_Lavel->setText(QStringLiteral("15,000 "));
    bool stayedOpen = false;
    const ModalOutcome run = runModal([&] { main.ui()->AdvGlowButton2->click(); },
                                      [&](TMember_Form& w) {
                                          w.ui()->ePW->setText(QStringLiteral("changed"));
                                          w.ui()->ePW2->setText(QStringLiteral("changed"));
                                          QTest::mouseClick(w.ui()->Pro_Button1, Qt::LeftButton);
                                          stayedOpen = w.isVisible();
                                          w.close();
                                      });
    EXPECT_TRUE(run.opened);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].icon, BoxIcon::Error);
    EXPECT_EQ(here.connectionLosses, 1);
    EXPECT_EQ(main.ui()->ePW->text(), sendtest::kMemberPassword);
    EXPECT_EQ(main.ui()->Pay_Lavel->text(), "15,000 ");
    EXPECT_TRUE(testsupport::storedPasswordMatches("member01", "pass01", storedPasswordsOf("member01").at(0)));
}

INSTANTIATE_TEST_SUITE_P(Backends, MemberRace,
                         testing::Values(testsupport::Backend::SQLite, testsupport::Backend::PostgreSQL),
                         [](const auto& backend) { return testsupport::backendName(backend.param); });

} // namespace
} // namespace membertest
