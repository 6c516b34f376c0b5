/*
 * Prepares sends against a SQLite-backed data server with recording functions in the gateway's
 * place, and reads back what a send left behind. A test makes a window, fills its fields and
 * starts the send; the helpers then look at the database rows and balance, the recorded gateway
 * calls and the message boxes. The recorder, the installed gateway functions and PageCount outlive
 * a single fixture, so the constructor sets them afresh and the destructor undoes the last two.
 */
#include "tests/send/SendFixture.h"

#include "gateway/GatewayClient.h"
#include "shell/PageCount.h"
#include "tests/send/SendBoxes.h"
#include "tests/send/SendData.h"

#include <QFile>
#include <QTest>
#include <chrono>
#include <stdexcept>
#include <variant>

namespace sendtest {

namespace {

// The expected low-balance box quotes this number, so the two must change together.
shell::ClientSettings withSupportPhone() {
    shell::ClientSettings s;
    s.supportPhone = QStringLiteral("1600-1234");
    return s;
}

// The double renders a text argument as "s:<bytes>".
std::string textArgument(const std::string& rendered) {
    // "s:02-123" becomes "02-123"; a value without the mark is returned unchanged.
    return rendered.starts_with("s:") ? rendered.substr(2) : rendered;
}

} // namespace

SendFixture::SendFixture()
    : DataServerWindow(testsupport::Backend::SQLite, kSeed, withSupportPhone()) {
    // The saved password's key goes to the user's config folder: a private one.
    qputenv("XDG_CONFIG_HOME", m_folder.filePath(QStringLiteral("config")).toUtf8());
    // Drops the calls of an earlier test in the same process, which submitted() would otherwise
    // count.
    test::resetRecorder();
    setGatewayFunctions(test::recordingGatewayFunctions());
    PageCount = 0;
}

SendFixture::~SendFixture() {
    setGatewayFunctions({});
    PageCount = 0;
}

void SendFixture::setMember(double balance, double faxPrice) {
    m_db.execute("UPDATE GOGAEK SET G_PAY = $1, G_FAX_DANGA = $2 WHERE G_COUNT = 1",
                 {testsupport::decimalParam(balance), testsupport::decimalParam(faxPrice)});
}

// The password is stored in the form storedPassword gives, while fill takes it as typed. The key
// must differ from the seed member's 1, since balance() finds a member by key alone.
void SendFixture::addMember(int key, const QString& id, const QString& password, double balance, double faxPrice) {
    m_db.execute("INSERT INTO GOGAEK (G_COUNT, G_ID, G_PASS, G_NAME, G_HDP, G_EMAIL, G_PAY, G_SMS_DANGA, "
                 "G_FAX_DANGA, G_DATE) VALUES ($1, $2, $3, '', '', '', $4, 20, $5, '2026-01-05')",
                 {testsupport::integerParam(key), testsupport::textParam(id.toStdString()),
                  testsupport::textParam(testsupport::storedPassword(password.toStdString())),
                  testsupport::decimalParam(balance), testsupport::decimalParam(faxPrice)});
}

std::unique_ptr<TMain_Form> SendFixture::makeForm(const QStringList& arguments,
                                                  shell::TerminationRequest* termination) {
    MainFormContext context = termination ? m_window.context(arguments, *termination) : m_window.context(arguments);
    // Notes the report's path instead of starting a viewer, and reports success. The function
    // holds this fixture's address, so the window must not outlive the fixture.
    context.openDocument = [this](const QUrl& report) {
        m_opened << report.toLocalFile();
        return true;
    };
    return std::make_unique<TMain_Form>(std::move(context));
}

void SendFixture::fill(TMain_Form& form, const QString& id, const QString& password, const QString& fax,
                       const QString& file) {
    form.ui()->eID->setText(id);
    form.ui()->ePW->setText(password);
    form.ui()->eFax->setText(fax);
    form.ui()->eFile->setText(file);
}

void SendFixture::showActive(TMain_Form& form) {
    form.show();
    form.activateWindow();
    // A failed assertion leaves this helper alone; the calling test goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
}

double SendFixture::balance(int memberKey) const {
    const protocol::ResultSet rs =
        m_db.query("SELECT G_PAY FROM GOGAEK WHERE G_COUNT = $1", {testsupport::integerParam(memberKey)});
    // The first row is read without a check, so the member must exist.
    return numberOf(rs.value(0, 0));
}

std::vector<SendRow> SendFixture::sendRows() const {
    // Sorting by SF_COUNT gives tests a fixed row order. The columns stand in the order of
    // SendRow's fields, which are filled by position below; the two IS NOT NULL tests yield 0 or 1
    // and become its flags.
    const protocol::ResultSet rs =
        m_db.query("SELECT G_COUNT, G_ID, SF_GUBUN, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, SF_YN, SMS_DANGA, FAX_DANGA, "
                   "SF_DATE IS NOT NULL, SF_TIME IS NOT NULL FROM SF_DB ORDER BY SF_COUNT");
    std::vector<SendRow> rows;
    for (std::size_t r = 0; r < rs.rowCount(); ++r) {
        rows.push_back({static_cast<std::int64_t>(numberOf(rs.value(r, 0))), textOf(rs.value(r, 1)),
                        textOf(rs.value(r, 2)), textOf(rs.value(r, 3)), textOf(rs.value(r, 4)), textOf(rs.value(r, 5)),
                        textOf(rs.value(r, 6)), numberOf(rs.value(r, 7)), numberOf(rs.value(r, 8)),
                        numberOf(rs.value(r, 9)) != 0, numberOf(rs.value(r, 10)) != 0});
    }
    return rows;
}

std::vector<Submitted> SendFixture::submitted() {
    std::vector<Submitted> jobs;
    for (const test::RecordedCall& call : test::recorder().calls) {
        if (call.function != "fn_x_submit_2")
            continue;
        const auto& a = call.args;
        // Positions in the recorded argument list: 8 and 9 are the third and fourth fields, 13 the
        // recipients, 17 the files. The counts at 12 and 16 stay as the double rendered them. A
        // shorter list throws instead of reading past its end.
        jobs.push_back({textArgument(a.at(8)), textArgument(a.at(9)), textArgument(a.at(13)), textArgument(a.at(17)),
                        a.at(12), a.at(16)});
    }
    return jobs;
}

QString SendFixture::imageFile(const QString& name) const {
    QFile file(path(name));
    // kGifSize leaves out the array's closing zero byte. A short write throws, so a test does not
    // go on with a damaged picture.
    if (!file.open(QIODevice::WriteOnly) || file.write(kGif, kGifSize) != kGifSize)
        throw std::runtime_error("cannot write the test image " + file.fileName().toStdString());
    return file.fileName();
}

// Makes storing a send row fail from here on; sendRows() reads the same table, so it is of no use
// afterwards.
void SendFixture::dropSendTable() {
    m_db.runScript("DROP TABLE SF_DB");
}

void SendFixture::expectWholeChargeTakenOrRefused(bool sent, double balanceBefore) const {
    if (sent) {
        EXPECT_EQ(boxes(), std::vector{boxes::kReportOfferBox});
        EXPECT_EQ(submitted().size(), 1u);
        // The tolerance absorbs rounding in the subtraction. The refused branch compares exactly,
        // because there the balance must not have been touched.
        EXPECT_NEAR(balance(), 0, 1e-9);
    } else {
        EXPECT_EQ(boxes(), std::vector{boxes::kLowBalanceBox});
        EXPECT_TRUE(submitted().empty()) << "refused before the gateway";
        EXPECT_EQ(balance(), balanceBefore);
        EXPECT_TRUE(sendRows().empty());
    }
}

} // namespace sendtest
