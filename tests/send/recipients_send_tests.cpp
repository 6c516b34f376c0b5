// Several recipients in the fax number box: one gateway job for all, a charge and a send row for
// each in one atomic batch, the whole charge against the balance; and the recent numbers the box
// offers.
#include "platform/remotequery/QueryError.h"
#include "shell/PageCount.h"
#include "tests/send/SendBoxes.h"
#include "tests/send/SendFixture.h"
#include "tests/ui/QtPrinters.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QTest>
#include <gtest/gtest.h>

using sendtest::kMemberBalance;
using sendtest::kMemberId;
using sendtest::kMemberPassword;
using namespace sendtest::boxes;

namespace {

class SendToSeveral : public sendtest::SendFixture {
protected:
    // Starts each case afresh: no send rows, nothing submitted, no boxes.
    void reset(double balanceNow, double faxPrice) {
        setMember(balanceNow, faxPrice);
        m_db.runScript("DELETE FROM SF_DB");
        test::resetRecorder();
        clearBoxes();
    }

    std::vector<std::string> rowNumbers() const {
        std::vector<std::string> numbers;
        for (const sendtest::SendRow& row : sendRows())
            numbers.push_back(row.theirNumber);
        return numbers;
    }

    // What the completer on eFax offers, in its order.
    static QStringList offered(const TMain_Form& form) {
        const QAbstractItemModel& model = *form.ui()->eFax->completer()->model();
        QStringList numbers;
        for (int row = 0; row < model.rowCount(); ++row)
            numbers.append(model.index(row, 0).data().toString());
        return numbers;
    }

    void addSentRow(const std::string& memberId, int memberKey, const std::string& number) {
        m_db.execute(
            "INSERT INTO SF_DB (G_COUNT, G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, "
            "SF_YN, SMS_DANGA, FAX_DANGA) VALUES ($1, $2, 'FAX', '2026-01-05', '10:00:00', 'FAX', $3, 'a.gif', "
            "'전송', 0, 100)",
            {testsupport::integerParam(memberKey), testsupport::textParam(memberId), testsupport::textParam(number)});
    }
};

TEST_F(SendToSeveral, OneJobForAllAndAChargedSendRowForEachRecipient) {
    const struct {
        const char* name;
        QString fax;
        std::int32_t pageCount; // 0: an interactive send, one page
        std::string list;
        std::string count;
        std::vector<std::string> rows;
        double eachCharge;
    } cases[] = {
        {"one", "02-123-4567", 0, "member01:021234567", "i:1", {"02-123-4567"}, 100},
        {"one with blanks around", "  02-123-4567 ", 0, "member01:021234567", "i:1", {"02-123-4567"}, 100},
        {"a trailing separator", "021;", 0, "member01:021", "i:1", {"021"}, 100},
        {"two with a comma",
         "02-123-4567,031-765-4321",
         0,
         "member01:021234567;member01:0317654321;",
         "i:2",
         {"02-123-4567", "031-765-4321"},
         100},
        {"three with semicolons and blanks",
         " 021 ; 031-1;  032 ",
         0,
         "member01:021;member01:0311;member01:032;",
         "i:3",
         {"021", "031-1", "032"},
         100},
        {"two of three pages each", "021,031", 3, "member01:021;member01:031;", "i:2", {"021", "031"}, 300},
    };
    const QString image = imageFile();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset(kMemberBalance, 100);
        PageCount = c.pageCount;
        const auto form = makeForm();
        fill(*form, kMemberId, kMemberPassword, c.fax, image);

        form->btSendClick();

        EXPECT_EQ(boxes(), std::vector{kReportOfferBox});
        ASSERT_EQ(submitted().size(), 1u) << "one job for every recipient";
        EXPECT_EQ(submitted().front().recipients, c.list);
        EXPECT_EQ(submitted().front().recipientCount, c.count);
        EXPECT_EQ(rowNumbers(), c.rows);
        for (const sendtest::SendRow& row : sendRows()) {
            EXPECT_EQ(row.faxPrice, c.eachCharge);
            EXPECT_EQ(row.memberKey, 1);
            EXPECT_EQ(row.status, "전송");
        }
        EXPECT_EQ(balance(), kMemberBalance - c.eachCharge * static_cast<double>(c.rows.size()));
        EXPECT_EQ(form->lastSend().stage, shell::SendOutcome::Stage::Sent);
        // Each recipient's charge goes right before its send row, of the same amount.
        const QStringList batch = m_window.dm1.Temp_Q1.lastSentSql().split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(batch.size(), static_cast<qsizetype>(2 * c.rows.size()));
        const QString amount = QString::number(c.eachCharge);
        for (qsizetype i = 0; i < batch.size(); i += 2) {
            EXPECT_EQ(batch[i], QStringLiteral("Update GOGAEK Set G_PAY = G_PAY - (%1) Where G_COUNT = 1").arg(amount));
            EXPECT_TRUE(batch[i + 1].startsWith(QStringLiteral("Insert Into SF_DB")));
            EXPECT_TRUE(batch[i + 1].endsWith(QStringLiteral(", 0 ,%1)").arg(amount))) << batch[i + 1].toStdString();
        }
    }
}

TEST_F(SendToSeveral, ABoxThatNamesAnEntryWithoutANumberSendsNothingAndNamesIt) {
    const struct {
        QString fax;
        RecordingDialogs::Box box;
    } cases[] = {
        {"021, fax ,031", noDigitsBox(2, "fax")},
        {"fax", noDigitsBox(1, "fax")},
        {"021;;031", emptyEntryBox(2)},
        {";021", emptyEntryBox(1)},
        {"   ", kNoFaxNumberBox},
        {" ; ", kNoFaxNumberBox},
    };
    const QString image = imageFile();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fax.toStdString());
        reset(kMemberBalance, 100);
        const auto form = makeForm();
        fill(*form, kMemberId, kMemberPassword, c.fax, image);
        showActive(*form);
        form->ui()->btSend->setFocus();

        form->btSendClick();

        EXPECT_EQ(boxes(), std::vector{c.box});
        EXPECT_EQ(form->focusWidget(), form->ui()->eFax);
        EXPECT_TRUE(submitted().empty());
        EXPECT_TRUE(sendRows().empty());
        EXPECT_EQ(balance(), kMemberBalance);
        EXPECT_EQ(form->lastSend().reason, c.box.text);
    }
}

// The balance must stay above one unit price, as for one page to one recipient, and hold the whole
// charge, so that no send takes it below zero; a refusal comes before the gateway is asked.
TEST_F(SendToSeveral, TheBalanceMustHoldTheWholeChargeBeforeTheGatewayIsAsked) {
    const struct {
        const char* name;
        double price;
        std::int32_t pageCount;
        QString fax;
        double balance;
        bool sent;
    } cases[] = {
        {"two, exactly enough", 100, 0, "021,031", 200, true},
        {"two, one hundredth short", 100, 0, "021,031", 199.99, false},
        {"enough for one of three", 100, 0, "021;031;032", 150, false},
        {"enough for two of three", 100, 0, "021;031;032", 250, false},
        {"one of three pages, enough for one page", 100, 3, "021", 250, false},
        {"one, the rounded price above the balance", 100.6, 0, "021", 100.7, false},
        {"two at half the balance", 50, 0, "021,031", 100, true},
        {"one, balance equal to the price", 100, 0, "021", 100, false},
    };
    const QString image = imageFile();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset(c.balance, c.price);
        PageCount = c.pageCount;
        const auto form = makeForm();
        fill(*form, kMemberId, kMemberPassword, c.fax, image);

        form->btSendClick();

        expectWholeChargeTakenOrRefused(c.sent, c.balance);
    }
}

// The server rejects the second recipient's send row: the first recipient's charge and row, and
// every later one, are undone with it.
TEST_F(SendToSeveral, ASendRowTheServerRejectsLeavesNoRecipientChargedOrRecorded) {
    m_db.runScript("CREATE TRIGGER no_031 BEFORE INSERT ON SF_DB WHEN NEW.SF_YOU_HDP = '031' "
                   "BEGIN SELECT RAISE(ABORT, 'rejected'); END");
    const auto form = makeForm();
    fill(*form, kMemberId, kMemberPassword, QStringLiteral("021;031;032"), imageFile());

    EXPECT_THROW(form->btSendClick(), remotequery::QueryError);

    ASSERT_EQ(submitted().size(), 1u) << "the gateway had accepted the job";
    EXPECT_EQ(submitted().front().recipientCount, "i:3");
    EXPECT_EQ(balance(), kMemberBalance);
    EXPECT_TRUE(sendRows().empty());
    EXPECT_EQ(form->lastSend().stage, shell::SendOutcome::Stage::AcceptedNotCharged);
}

TEST_F(SendToSeveral, TheBoxOffersTheMembersRecentNumbersNewestFirstTheJustSentFirst) {
    const QString image = imageFile();
    const auto form = makeForm();
    for (const QString& number : {QStringLiteral("02-111-1111"), QStringLiteral("031-222-2222")}) {
        fill(*form, kMemberId, kMemberPassword, number, image);
        form->btSendClick();
    }
    EXPECT_EQ(offered(*form), (QStringList{"031-222-2222", "02-111-1111"}));

    // Sent again, in one box with another: each once, the box's last entry first.
    fill(*form, kMemberId, kMemberPassword, QStringLiteral("02-111-1111; 032-333"), image);
    form->btSendClick();
    const QStringList expected{"032-333", "02-111-1111", "031-222-2222"};
    EXPECT_EQ(offered(*form), expected);

    // A window that reads them anew, on asking for the balance, finds them in the same order.
    const auto fresh = makeForm();
    fill(*fresh, kMemberId, kMemberPassword, QString(), QString());
    EXPECT_TRUE(offered(*fresh).isEmpty()) << "nothing before the member is known";
    fresh->btpayClick();
    EXPECT_EQ(offered(*fresh), expected);
    EXPECT_EQ(boxes(), std::vector(3, kReportOfferBox)) << "each send offers its report, the balance nothing";
}

TEST_F(SendToSeveral, AnotherMembersNumbersAreNeverOffered) {
    addMember(2, "member02", "pass02", 5000, 100);
    addSentRow("member01", 1, "02-111-1111");
    addSentRow("member02", 2, "051-999-9999");
    const auto form = makeForm();
    fill(*form, kMemberId, kMemberPassword, QString(), QString());
    form->btpayClick();
    ASSERT_EQ(offered(*form), QStringList{"02-111-1111"});

    // Another ID offers nothing until it is looked up, and nothing when its lookup finds no one.
    form->ui()->eID->setText(QStringLiteral("member02"));
    EXPECT_TRUE(offered(*form).isEmpty());
    form->btpayClick(); // still member01's password
    EXPECT_TRUE(offered(*form).isEmpty());
    form->ui()->ePW->setText(QStringLiteral("pass02"));
    form->btpayClick();
    EXPECT_EQ(offered(*form), QStringList{"051-999-9999"});

    // The send handler's lookup does the same.
    fill(*form, kMemberId, kMemberPassword, QString(), QString());
    form->btSendClick(); // refused for the empty number, after the lookup
    EXPECT_EQ(offered(*form), QStringList{"02-111-1111"});
    fill(*form, QStringLiteral("member02"), QStringLiteral("wrong"), QString(), QString());
    form->btSendClick();
    EXPECT_TRUE(offered(*form).isEmpty());
}

// Typed into the box on a shown window: the popup offers what matches the entry after the last
// separator, and the choice replaces that entry only.
TEST_F(SendToSeveral, TheCompleterCompletesTheEntryAfterTheLastSeparator) {
    addSentRow("member01", 1, "02-111-1111");
    addSentRow("member01", 1, "031-222-2222");
    addSentRow("member01", 1, "031-333-3333");
    const auto form = makeForm();
    fill(*form, kMemberId, kMemberPassword, QString(), QString());
    form->btpayClick();
    showActive(*form);
    QLineEdit& box = *form->ui()->eFax;
    QCompleter& completer = *box.completer();
    box.setFocus();

    QTest::keyClicks(&box, QStringLiteral("02-9, 03"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return completer.popup()->isVisible(); }, 5000));
    EXPECT_EQ(completer.completionPrefix(), QStringLiteral("02-9, 03"));
    EXPECT_EQ(completer.completionCount(), 2) << "the two numbers beginning with 03";
    QTest::keyClick(completer.popup(), Qt::Key_Down);
    QTest::keyClick(completer.popup(), Qt::Key_Down);
    QTest::keyClick(completer.popup(), Qt::Key_Return);

    EXPECT_EQ(box.text(), QStringLiteral("02-9, 031-222-2222"));
    // Without a separator the whole text is the entry. (Enter on the popup also went on to the next
    // box, as Enter in the fax number does.)
    box.setFocus();
    box.clear();
    QTest::keyClicks(&box, QStringLiteral("02"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return completer.popup()->isVisible(); }, 5000));
    EXPECT_EQ(completer.completionCount(), 1);
    QTest::keyClick(completer.popup(), Qt::Key_Down);
    QTest::keyClick(completer.popup(), Qt::Key_Return);
    EXPECT_EQ(box.text(), QStringLiteral("02-111-1111"));
}

} // namespace
