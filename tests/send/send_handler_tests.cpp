// The send handler on a real window against a real faxdbd: refusals, what reaches the gateway,
// the charge and the send row, and the atomic charge-and-record.
#include "platform/remotequery/QueryError.h"
#include "shell/PageCount.h"
#include "tests/send/SendBoxes.h"
#include "tests/send/SendFixture.h"
#include "tests/ui/QtPrinters.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using platform::BoxIcon;
using platform::RecordingDialogs;
using sendtest::kMemberBalance;
using sendtest::kMemberFaxPrice;
using sendtest::kMemberId;
using sendtest::kMemberPassword;
using namespace sendtest::boxes;

namespace {

const QString kFaxNumber = QStringLiteral("02-123-4567");

class SendHandler : public sendtest::SendFixture {
protected:
    // Nothing charged, recorded or handed to the gateway.
    void expectNothingDone(double balanceBefore = kMemberBalance) {
        EXPECT_EQ(balance(), balanceBefore);
        EXPECT_TRUE(sendRows().empty());
        EXPECT_TRUE(submitted().empty());
    }
};

enum class FileKind { Image, Empty, Missing, Folder, LongPath };
enum class Focus { None, eID, eFax, eFile };

struct Refusal {
    const char* name;
    QString id, password, fax;
    FileKind file;
    double balance;
    RecordingDialogs::Box box;
    bool loginTab;
    Focus focus;
    bool queried = true;
};

TEST_F(SendHandler, RefusalsShowTheirBoxOnlyAndSendChargeAndRecordNothing) {
    const Refusal refusals[] = {
        {"empty ID", "", kMemberPassword, kFaxNumber, FileKind::Image, kMemberBalance, kNoLoginBox, true, Focus::eID,
         false},
        {"empty password", kMemberId, "", kFaxNumber, FileKind::Image, kMemberBalance, kNoLoginBox, true, Focus::eID,
         false},
        {"no member row", kMemberId, "wrong", kFaxNumber, FileKind::Image, kMemberBalance, kNoMemberBox, true,
         Focus::eID},
        {"ID of another case", "MEMBER01", kMemberPassword, kFaxNumber, FileKind::Image, kMemberBalance, kNoMemberBox,
         true, Focus::eID},
        {"empty fax number", kMemberId, kMemberPassword, "", FileKind::Image, kMemberBalance, kNoFaxNumberBox, false,
         Focus::eFax},
        {"empty file", kMemberId, kMemberPassword, kFaxNumber, FileKind::Empty, kMemberBalance, kNoFileBox, false,
         Focus::eFile},
        {"balance equal to the price", kMemberId, kMemberPassword, kFaxNumber, FileKind::Image, kMemberFaxPrice,
         kLowBalanceBox, false, Focus::None},
        {"balance below the price, file missing too", kMemberId, kMemberPassword, kFaxNumber, FileKind::Missing, 50,
         kLowBalanceBox, false, Focus::None},
        {"missing file", kMemberId, kMemberPassword, kFaxNumber, FileKind::Missing, kMemberBalance, kNoSuchFileBox,
         false, Focus::None},
        {"a folder as the file", kMemberId, kMemberPassword, kFaxNumber, FileKind::Folder, kMemberBalance,
         kNoSuchFileBox, false, Focus::None},
        {"a path the send row cannot hold", kMemberId, kMemberPassword, kFaxNumber, FileKind::LongPath, kMemberBalance,
         kFilePathTooLongBox, false, Focus::eFile},
    };
    const QString image = imageFile();
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("folder.gif")));
    // A real picture whose path is one byte past the send row's 100.
    const QString longFolder = path(QString(101 - m_folder.path().size() - 1 - 9, u'f'));
    ASSERT_TRUE(QDir().mkpath(longFolder));
    const QString longPath = longFolder + QStringLiteral("/page.gif");
    ASSERT_EQ(longPath.size(), 101);
    ASSERT_TRUE(QFile::copy(image, longPath));
    for (const bool shown : {true, false}) {
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(std::string(r.name) + (shown ? ", window shown" : ", window not shown"));
            setMember(r.balance, kMemberFaxPrice);
            clearBoxes();
            const QString untouched = QStringLiteral("-- not yet looked up");
            m_window.dm1.GoQ.setSql(untouched);
            const QString file = r.file == FileKind::Image      ? image
                                 : r.file == FileKind::Empty    ? QString()
                                 : r.file == FileKind::Missing  ? path(QStringLiteral("missing.gif"))
                                 : r.file == FileKind::LongPath ? longPath
                                                                : path(QStringLiteral("folder.gif"));
            const auto form = makeForm();
            fill(*form, r.id, r.password, r.fax, file);
            form->ui()->PC->setCurrentWidget(form->ui()->tb_sp);
            if (shown) {
                showActive(*form);
                form->ui()->btSend->setFocus();
            }

            form->btSendClick();

            EXPECT_EQ(boxes(), std::vector{r.box});
            EXPECT_EQ(form->ui()->PC->currentWidget(), r.loginTab ? form->ui()->tb_hw : form->ui()->tb_sp);
            const Ui::TMain_Form& ui = *form->ui();
            QWidget* const expectedFocus = !shown                    ? nullptr
                                           : r.focus == Focus::eID   ? static_cast<QWidget*>(ui.eID)
                                           : r.focus == Focus::eFax  ? static_cast<QWidget*>(ui.eFax)
                                           : r.focus == Focus::eFile ? static_cast<QWidget*>(ui.eFile)
                                                                     : static_cast<QWidget*>(ui.btSend);
            EXPECT_EQ(form->focusWidget(), expectedFocus);
            EXPECT_EQ(m_window.dm1.GoQ.sql().startsWith(untouched), !r.queried)
                << "a lookup only once both boxes are filled";
            expectNothingDone(r.balance);
            // What a command-line caller is told: not sent, for the reason the box gave.
            EXPECT_EQ(form->lastSend().stage, shell::SendOutcome::Stage::NotSent);
            EXPECT_EQ(form->lastSend().reason, r.box.text);
        }
    }
}

TEST_F(SendHandler, MemberNumberAndFileReachTheGatewayAndTheSendRowIsWrittenWithTheCharge) {
    const QString image = imageFile();
    const auto form = makeForm();
    fill(*form, kMemberId, kMemberPassword, kFaxNumber, image);
    showActive(*form);

    form->btSendClick();

    EXPECT_EQ(boxes(), std::vector{kReportOfferBox}) << "an interactive send that succeeds offers its report";
    ASSERT_EQ(submitted().size(), 1u);
    const sendtest::Submitted job = submitted().front();
    EXPECT_EQ(job.recipients, "member01:021234567");
    EXPECT_EQ(job.recipientCount, "i:1");
    EXPECT_EQ(job.files, image.toStdString());
    EXPECT_EQ(job.fileCount, "i:1");
    EXPECT_EQ(job.third, "member01");
    EXPECT_EQ(job.fourth, "0");

    EXPECT_EQ(balance(), kMemberBalance - kMemberFaxPrice) << "an interactive send is charged one page";
    const auto rows = sendRows();
    ASSERT_EQ(rows.size(), 1u);
    const sendtest::SendRow& row = rows.front();
    EXPECT_EQ(row.memberKey, 1);
    EXPECT_EQ(row.memberId, "member01");
    EXPECT_EQ(row.kind, "FAX");
    EXPECT_EQ(row.myNumber, "FAX");
    EXPECT_EQ(row.theirNumber, "02-123-4567") << "the number as typed, not its digits";
    EXPECT_EQ(row.memo, image.toStdString());
    EXPECT_EQ(row.status, "전송");
    EXPECT_EQ(row.smsPrice, 0);
    EXPECT_EQ(row.faxPrice, kMemberFaxPrice);
    EXPECT_TRUE(row.dated && row.timed) << "the server's date and time";
    EXPECT_FALSE(m_window.dm1.GoQ.isOpen()) << "the member query is closed at the end";
}

TEST_F(SendHandler, SingleQuotesInEveryTypedTextAreStoredAndSentAsTyped) {
    addMember(2, "o'neil", "pw's", 500.5, 120);
    const QString image = imageFile(QStringLiteral("it's.gif"));
    const QString fax = QStringLiteral("02-'555");
    const auto form = makeForm();
    fill(*form, "o'neil", "pw's", fax, image);

    form->btSendClick();

    EXPECT_EQ(boxes(), std::vector{kReportOfferBox});
    ASSERT_EQ(submitted().size(), 1u);
    EXPECT_EQ(submitted().front().recipients, "o'neil:02555");
    EXPECT_EQ(submitted().front().third, "o'neil");
    EXPECT_EQ(balance(2), 500.5 - 120);
    const auto rows = sendRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().memberKey, 2);
    EXPECT_EQ(rows.front().memberId, "o'neil");
    EXPECT_EQ(rows.front().theirNumber, "02-'555");
    EXPECT_EQ(rows.front().memo, image.toStdString());
    EXPECT_EQ(balance(1), kMemberBalance) << "only the sender is charged";
}

TEST_F(SendHandler, ABalanceOneHundredthAboveThePricePasses) {
    setMember(kMemberFaxPrice + 0.01, kMemberFaxPrice);
    const auto form = makeForm();
    fill(*form, kMemberId, kMemberPassword, kFaxNumber, imageFile());

    form->btSendClick();

    EXPECT_EQ(boxes(), std::vector{kReportOfferBox});
    EXPECT_EQ(submitted().size(), 1u);
    EXPECT_NEAR(balance(), 0.01, 1e-9);
}

TEST_F(SendHandler, AGatewayRefusalShowsItsBoxAndChargesAndRecordsNothing) {
    test::recorder().script.submitResult = 0;
    const auto form = makeForm();
    fill(*form, kMemberId, kMemberPassword, kFaxNumber, imageFile());

    form->btSendClick();

    EXPECT_EQ(boxes(), std::vector{kRefusedBox});
    EXPECT_EQ(submitted().size(), 1u);
    EXPECT_EQ(balance(), kMemberBalance);
    EXPECT_TRUE(sendRows().empty());
    EXPECT_FALSE(m_window.dm1.GoQ.isOpen());
    EXPECT_EQ(form->lastSend().stage, shell::SendOutcome::Stage::NotSent);
    EXPECT_EQ(form->lastSend().reason, kRefusedBox.text);
}

TEST_F(SendHandler, ASendRowTheServerCannotWriteLeavesTheMemberUncharged) {
    dropSendTable();
    const auto form = makeForm();
    fill(*form, kMemberId, kMemberPassword, kFaxNumber, imageFile());

    EXPECT_THROW(form->btSendClick(), remotequery::QueryError);

    EXPECT_EQ(submitted().size(), 1u) << "the gateway had accepted the fax";
    EXPECT_EQ(balance(), kMemberBalance) << "the charge is undone with the failed insert";
    // Only the recent numbers' read (from the same missing table) said anything: OpenTable's message.
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes().front().icon, BoxIcon::None);
    EXPECT_EQ(form->lastSend().stage, shell::SendOutcome::Stage::AcceptedNotCharged) << "out, but not charged";
}

TEST_F(SendHandler, AFailedLookupEndsTheHandlerWithAnErrorAndSendsNothing) {
    const auto form = makeForm();
    fill(*form, kMemberId, kMemberPassword, kFaxNumber, imageFile());
    ASSERT_EQ(m_server.terminate(), 0);

    EXPECT_THROW(form->btSendClick(), remotequery::QueryError);

    ASSERT_EQ(boxes().size(), 1u) << "OpenTable's own message only";
    EXPECT_EQ(boxes().front().icon, BoxIcon::None);
    EXPECT_FALSE(m_window.dm1.GoQ.isOpen());
    EXPECT_TRUE(submitted().empty());
    EXPECT_EQ(balance(), kMemberBalance);
    EXPECT_TRUE(sendRows().empty());
}

TEST_F(SendHandler, ACommandLineSendShowsTheSuccessBoxAndIsChargedForItsPages) {
    const QString image = imageFile();
    const auto form = makeForm({kFaxNumber, image, QStringLiteral("3")});
    PageCount = 3;
    fill(*form, kMemberId, kMemberPassword, kFaxNumber, image);

    form->btSendClick();

    EXPECT_EQ(boxes(), std::vector{kSentBox}) << "no report is offered: nobody waits for the program";
    EXPECT_TRUE(openedReports().isEmpty());
    EXPECT_EQ(form->lastSend().stage, shell::SendOutcome::Stage::Sent);
    EXPECT_EQ(balance(), kMemberBalance - 3 * kMemberFaxPrice);
    ASSERT_EQ(sendRows().size(), 1u);
    EXPECT_EQ(sendRows().front().faxPrice, 3 * kMemberFaxPrice);
}

TEST_F(SendHandler, TheChargeIsThePriceRoundedHalfToEvenTimesThePages) {
    struct Case {
        double price;
        std::int32_t pageCount; // 0: an interactive send
        double charge;
    };
    const Case cases[] = {
        {100, 0, 100},
        {100.5, 0, 100},
        {101.5, 0, 102},
        {100.4, 0, 100},
        {100.6, 0, 101},
        {2.5, 0, 2},
        {0.5, 0, 0},
        {100.5, 3, 300},
        {101.5, 2, 204},
        {100, 1, 100},
        {7, 2147483647 / 7, 2147483647 - 2147483647 % 7},
        {2147483647, 1, 2147483647},
    };
    const QString image = imageFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.price << " x " << c.pageCount);
        const double before = 1e10;
        setMember(before, c.price);
        m_db.runScript("DELETE FROM SF_DB");
        test::resetRecorder();
        PageCount = c.pageCount;
        const auto form = c.pageCount == 0 ? makeForm() : makeForm({kFaxNumber, image, QString::number(c.pageCount)});
        fill(*form, kMemberId, kMemberPassword, kFaxNumber, image);

        form->btSendClick();

        EXPECT_EQ(balance(), before - c.charge);
        const auto rows = sendRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.front().faxPrice, c.charge);
    }
}

TEST_F(SendHandler, AChargeBeyondA32BitIntegerOrBelowZeroIsRefusedBeforeAnythingIsSent) {
    struct Case {
        double price;
        std::int32_t pageCount;
        double balance;
        QString fax = kFaxNumber;
    };
    const Case cases[] = {
        {2147483647.5, 0, 1e12},                             // rounds to 2^31
        {1073741824, 2, 1e12},                               // 2^30 twice
        {1073741824, 0, 1e12, QStringLiteral("021,031")},    // 2^30 to each of two
        {715827883, 0, 1e12, QStringLiteral("021;031;032")}, // just over 2^31 - 1 for three
        {1e300, 0, 1e301},
        {-100, 0, 50},
    };
    const QString image = imageFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.price << " x " << c.pageCount << " to " << c.fax.toStdString());
        setMember(c.balance, c.price);
        PageCount = c.pageCount;
        clearBoxes();
        const auto form = makeForm();
        fill(*form, kMemberId, kMemberPassword, c.fax, image);

        form->ui()->btSend->click(); // through the top-level error report, as a press would

        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes().front().icon, BoxIcon::Error);
        EXPECT_TRUE(boxes().front().text.contains(QStringLiteral("팩스를 보내지 않았습니다")))
            << boxes().front().text.toStdString();
        expectNothingDone(c.balance);
    }
}

// A second press while a send runs, as a double click or an impatient member gives it: it comes
// while the first run shows a real box (its own event loop), and must neither send nor charge
// again. Whichever way the run ends, the button is back and the focus where the run left it.
TEST_F(SendHandler, APressWhileASendRunsIsIgnoredAndEveryEndGivesTheButtonBack) {
    enum class Ending { Sent, SentHere, Refused, LowBalance, NoFaxNumber, NotRecorded };
    const struct {
        const char* name;
        Ending ending;
        std::size_t boxes, submits, sendRows;
        double balanceAfter;
        Focus focus;
    } cases[] = {
        {"sent from the command line, pressed again in the success box", Ending::Sent, 1, 1, 1,
         kMemberBalance - kMemberFaxPrice, Focus::None},
        {"sent from the window, pressed again in the box that offers the report", Ending::SentHere, 1, 1, 1,
         kMemberBalance - kMemberFaxPrice, Focus::None},
        {"refused by the gateway, pressed again in its box", Ending::Refused, 1, 1, 0, kMemberBalance, Focus::None},
        {"balance too low, pressed again in its box", Ending::LowBalance, 1, 0, 0, kMemberFaxPrice, Focus::None},
        {"no fax number, pressed again in its box", Ending::NoFaxNumber, 1, 0, 0, kMemberBalance, Focus::eFax},
        // The error report comes after the run has ended; nobody presses during it.
        {"charge not recorded, an error ends the run", Ending::NotRecorded, 1, 1, 0, kMemberBalance, Focus::None},
    };
    const QString image = imageFile();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::ScopedAnsweredBoxDialogs realBoxes;
        test::resetRecorder();
        m_db.runScript("DELETE FROM SF_DB");
        setMember(c.ending == Ending::LowBalance ? kMemberFaxPrice : kMemberBalance, kMemberFaxPrice);
        test::recorder().script.submitResult = c.ending == Ending::Refused ? 0 : 1;
        if (c.ending == Ending::NotRecorded)
            m_db.runScript("CREATE TRIGGER no_send_rows BEFORE INSERT ON SF_DB BEGIN SELECT RAISE(ABORT, 'full'); END");
        PageCount = c.ending == Ending::Sent ? 1 : 0;
        const auto form = c.ending == Ending::Sent ? makeForm({kFaxNumber, image, QStringLiteral("1")}) : makeForm();
        fill(*form, kMemberId, kMemberPassword, c.ending == Ending::NoFaxNumber ? QString() : kFaxNumber, image);
        showActive(*form);
        QPushButton& button = *form->ui()->btSend;
        button.setFocus();
        // Delivered at the first turn of the box's event loop, before the box is answered.
        if (c.ending != Ending::NotRecorded)
            QTimer::singleShot(0, &button, [&button] { QTest::mouseClick(&button, Qt::LeftButton); });

        QTest::mouseClick(&button, Qt::LeftButton);

        EXPECT_EQ(realBoxes.recorder.boxes.size(), c.boxes);
        EXPECT_EQ(submitted().size(), c.submits);
        EXPECT_EQ(sendRows().size(), c.sendRows);
        EXPECT_EQ(balance(), c.balanceAfter);
        EXPECT_TRUE(button.isEnabled());
        QWidget* const focus = c.focus == Focus::eFax ? static_cast<QWidget*>(form->ui()->eFax) : &button;
        EXPECT_EQ(form->focusWidget(), focus);
        if (c.ending == Ending::NotRecorded)
            m_db.runScript("DROP TRIGGER no_send_rows");
        // A press after the run has ended is a send of its own.
        test::resetRecorder();
        realBoxes.recorder.boxes.clear();
        if (c.ending == Ending::Sent || c.ending == Ending::SentHere) {
            QTest::mouseClick(&button, Qt::LeftButton);
            EXPECT_EQ(submitted().size(), 1u);
            EXPECT_EQ(sendRows().size(), 2u);
        }
    }
}

// Members press the focused button with Enter, the keypad's as well; Enter in the fax number
// stays a move to the next box and sends nothing.
TEST_F(SendHandler, EnterOnTheFocusedSendButtonSendsAndEnterInTheFaxNumberDoesNot) {
    const auto form = makeForm();
    fill(*form, kMemberId, kMemberPassword, kFaxNumber, imageFile());
    showActive(*form);
    QPushButton& button = *form->ui()->btSend;
    std::size_t sent = 0;
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Return, Qt::KeyboardModifiers(Qt::NoModifier)},
                                         std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
        SCOPED_TRACE(key == Qt::Key_Enter ? "keypad Enter" : "Enter");
        button.setFocus();

        QTest::keyClick(&button, key, modifiers);

        EXPECT_EQ(submitted().size(), ++sent);
        EXPECT_EQ(sendRows().size(), sent);
        EXPECT_EQ(form->focusWidget(), &button);

        form->ui()->eFax->setFocus();
        QTest::keyClick(form->ui()->eFax, key, modifiers);
        EXPECT_EQ(form->focusWidget(), form->ui()->eFile);
        EXPECT_EQ(submitted().size(), sent);
    }
    EXPECT_EQ(boxes(), std::vector(sent, kReportOfferBox)) << "each send offers its report";
    EXPECT_EQ(balance(), kMemberBalance - 2 * kMemberFaxPrice);
}

} // namespace
