// The registration window as the main window opens it: modally, in its own event loop, with real
// message boxes answered as they appear. A window that did not close by itself would be seen.
#include "tests/member/MemberBoxes.h"
#include "tests/member/MemberFixture.h"
#include "tests/ui/QtPrinters.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace membertest {
namespace {

using platform::BoxIcon;
using sendtest::kMemberId;
using sendtest::kMemberPassword;

class MemberModal : public MemberFixture {
protected:
    // The window is made by the member initialiser of main, so it exists before this body runs.
    MemberModal() {
        main->show();
        main->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(main.get()));
        main->ui()->PC->setCurrentWidget(main->ui()->tb_hw);
    }

    // Fills the boxes only; the login is tried by whichever button is pressed next.
    void login(const QString& id, const QString& password) {
        main->ui()->eID->setText(id);
        main->ui()->ePW->setText(password);
    }
    ModalOutcome newMember(const std::function<void(TMember_Form&)>& script) {
        // A click without the mouse: a mouse press would activate the main window again later.
        return runModal([this] { main->ui()->bt_NewGoGaek->click(); }, script);
    }
    ModalOutcome profile(const std::function<void(TMember_Form&)>& script) {
        return runModal([this] { main->ui()->AdvGlowButton2->click(); }, script);
    }
    // The balance label after pressing the balance button: the login works when it shows the balance.
    QString balanceShown() {
        // Calls the handler directly. A login that does not match leaves "0 " in the label, with
        // the trailing space.
        main->btpayClick();
        return main->ui()->Pay_Lavel->text();
    }

    // A member of the derived class, so it is destroyed before the fixture parts it was made from.
    std::unique_ptr<TMain_Form> main = makeForm();
};

// A new member from the first click to the first fax: the end-to-end path of registration.
TEST_F(MemberModal, ANewMemberRegistersLogsInAndSendsAFax) {
    const ModalOutcome run = newMember([](TMember_Form& w) {
        const Ui::TMember_Form& ui = *w.ui();
        // Shows that the window was really opened modally, not just shown.
        EXPECT_EQ(QApplication::activeModalWidget(), &w);
        EXPECT_EQ(ui.PC->currentWidget(), ui.TabSheet1);
        EXPECT_FALSE(ui.Dong_CBox->isChecked());
        QTest::mouseClick(ui.Dong_CBox, Qt::LeftButton);
        QTest::mouseClick(ui.BT_Next, Qt::LeftButton);
        // A failed ASSERT leaves only this lambda; the window then stays open until the guard in
        // runModal() closes it.
        ASSERT_EQ(QApplication::focusWidget(), ui.eID);
        QTest::keyClicks(ui.eID, "newbie");
        QTest::mouseClick(ui.btck, Qt::LeftButton); // a real box, answered; the focus moves on
        // Asks the window, not the application, for its focus: the answered box may still have to
        // hand activation back, which the next line waits for before keys are sent.
        ASSERT_EQ(w.focusWidget(), ui.ePW);
        ASSERT_TRUE(waitUntilActive(w));
        // Return in the password box moves to the confirmation, so the same text is typed into
        // whichever box has the focus. The quote and the space have to survive the way into the
        // SQL and back.
        for (const char* typed : {"pw'1 2", "pw'1 2"}) {
            QTest::keyClicks(QApplication::focusWidget(), typed);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        // Hangul is set as text; keyClicks is kept for what can be typed key by key. The e-mail
        // box stays empty, which the stored row must show.
        ui.eGo->setText("김신규");
        QTest::keyClick(ui.eGo, Qt::Key_Return);
        QTest::keyClicks(ui.eHP, "010-9876-5432");
        QTest::mouseClick(ui.Pro_Button1, Qt::LeftButton);
    });
    EXPECT_TRUE(run.opened);
    EXPECT_TRUE(run.closedByItself);
    // The order counts: the ID check comes first, then the registration.
    EXPECT_EQ(run.boxes, (std::vector<Box>{kAvailableBox, kRegisteredBox}));
    EXPECT_EQ(main->ui()->eID->text(), "newbie");
    EXPECT_EQ(main->ui()->ePW->text(), "pw'1 2");
    // Saving puts the new login into the main window but does not query its balance, so the label
    // reads zero until the button is pressed.
    EXPECT_EQ(main->ui()->Pay_Lavel->text(), "0 ");
    EXPECT_FALSE(m_window.dm1.GoQ.isOpen());
    const std::vector<MemberRow> rows = memberRows("newbie");
    ASSERT_EQ(rows.size(), 1u);
    // The fixture's counter stands at 1, so the first new member gets number 2.
    EXPECT_EQ(rows[0].number, 2);
    EXPECT_EQ(rows[0].email, "");

    // The new login works: the settings row's starting balance, then a fax charged to it.
    EXPECT_EQ(balanceShown(), "3,000 ");
    main->ui()->eFax->setText("02-123-4567");
    main->ui()->eFile->setText(imageFile());
    main->btSendClick();
    EXPECT_EQ(submitted().size(), 1u);
    // One fax at 100 from a starting balance of 3000 leaves 2900.
    EXPECT_EQ(balance(2), kStartingBalance - kFaxPrice);
    ASSERT_EQ(sendRows().size(), 1u);
    EXPECT_EQ(sendRows()[0].memberId, "newbie");
    EXPECT_EQ(sendRows()[0].memberKey, 2);
}

TEST_F(MemberModal, AProfileChangeKeepsTheBalanceAndChangesTheLogin) {
    login(kMemberId, kMemberPassword);
    ASSERT_EQ(balanceShown(), "15,000 ");
    const ModalOutcome run = profile([this](TMember_Form& w) {
        const Ui::TMember_Form& ui = *w.ui();
        // The title and heading are those of a new member in profile mode as well.
        EXPECT_EQ(w.windowTitle(), "신규회원");
        EXPECT_EQ(ui.RzLabel4->text(), "신규 인터넷팩스 회원등록");
        // Opened from the styled main window, the controls still take the form's font.
        for (const QWidget* control : {static_cast<QWidget*>(ui.Label3), static_cast<QWidget*>(ui.eGo)})
            EXPECT_EQ(control->font().family(), "굴림체") << control->objectName().toStdString();
        // Profile mode starts on the data page with the agreement already ticked and the ID check
        // hidden.
        EXPECT_EQ(ui.PC->currentWidget(), ui.TabSheet2);
        EXPECT_TRUE(ui.Dong_CBox->isChecked());
        EXPECT_TRUE(w.isProfileMode());
        EXPECT_FALSE(ui.btck->isVisible());
        EXPECT_EQ(ui.eID->text(), kMemberId);
        EXPECT_EQ(ui.ePW->text(), kMemberPassword);
        EXPECT_EQ(ui.ePW2->text(), kMemberPassword);
        EXPECT_EQ(ui.eGo->text(), "홍길동");
        EXPECT_EQ(ui.eHP->text(), "010-1234-5678");
        EXPECT_EQ(ui.eEM->text(), "hong@example.com");
        EXPECT_TRUE(m_window.dm1.GoQ.isOpen()) << "GoQ stays on the member's row while the window is shown";
        // The terms page may still be opened; "next" there shows the data again, the ID not focused.
        ui.PC->setCurrentWidget(ui.TabSheet1);
        QTest::mouseClick(ui.BT_Next, Qt::LeftButton);
        EXPECT_EQ(ui.PC->currentWidget(), ui.TabSheet2);
        EXPECT_NE(QApplication::focusWidget(), ui.eID);
        // The quote in the password must come out doubled in the statement checked below: new'pass
        // becomes 'new''pass'.
        for (QLineEdit* box : {ui.ePW, ui.ePW2})
            box->setText("new'pass");
        ui.eGo->setText("홍길동 상사");
        ui.eHP->setText("010-0000-1111");
        ui.eEM->clear();
        QTest::mouseClick(ui.Pro_Button1, Qt::LeftButton);
    });
    EXPECT_TRUE(run.opened);
    EXPECT_TRUE(run.closedByItself);
    EXPECT_EQ(run.boxes, std::vector<Box>{kUpdatedBox});
    // Compared character by character, with no space before Where and a line feed at the end. The
    // statement names neither the balance nor the prices, which is why they survive the change.
    EXPECT_EQ(m_window.dm1.Temp_Q1.lastSentSql(),
              "UPDATE GOGAEK Set G_PASS='new''pass',G_NAME='홍길동 상사',G_HDP='010-0000-"
              "1111',G_EMAIL=''Where G_ID='member01'\n");
    EXPECT_FALSE(m_window.dm1.GoQ.isOpen());
    EXPECT_EQ(main->ui()->eID->text(), kMemberId);
    EXPECT_EQ(main->ui()->ePW->text(), "new'pass");
    // Only the label is reset here; the stored balance is checked further down and is still 15000.
    EXPECT_EQ(main->ui()->Pay_Lavel->text(), "0 ");
    const std::vector<MemberRow> rows = memberRows(kMemberId);
    ASSERT_EQ(rows.size(), 1u);
    // The server keeps a hash, so the password is checked through the matching helper and not as
    // text.
    EXPECT_TRUE(storedPasswordIs(kMemberId, "new'pass"));
    EXPECT_EQ(rows[0].name, "홍길동 상사");
    EXPECT_EQ(rows[0].mobile, "010-0000-1111");
    EXPECT_EQ(rows[0].email, "");
    EXPECT_EQ(rows[0].balance, sendtest::kMemberBalance);

    EXPECT_EQ(balanceShown(), "15,000 ") << "the new password logs in";
    login(kMemberId, kMemberPassword);
    EXPECT_EQ(balanceShown(), "0 ") << "the old one does not";
}

TEST_F(MemberModal, ProfileSaveWithTheAgreementClearedBringsBackTheTerms) {
    login(kMemberId, kMemberPassword);
    const ModalOutcome run = profile([](TMember_Form& w) {
        const Ui::TMember_Form& ui = *w.ui();
        // Cleared by code, because the box sits on the terms page while the data page is showing.
        ui.Dong_CBox->setChecked(false);
        QTest::mouseClick(ui.Pro_Button1, Qt::LeftButton);
        // The refused save must leave the window open; F12 below is what closes it.
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(ui.PC->currentWidget(), ui.TabSheet1);
        EXPECT_EQ(w.focusWidget(), ui.Dong_CBox);
        QTest::keyClick(ui.Dong_CBox, Qt::Key_F12);
    });
    EXPECT_TRUE(run.closedByItself);
    EXPECT_EQ(run.boxes, std::vector<Box>{kAgreeToRegisterBox});
    EXPECT_TRUE(storedPasswordIs(kMemberId, kMemberPassword));
}

TEST_F(MemberModal, NoMatchingMemberOpensNoWindow) {
    // The stored password is pass01, so none of these may match. In the last case an unescaped
    // quote would end the ID literal early and could let the condition match member01 without its
    // password.
    const struct {
        const char* name;
        QString id, password;
    } cases[] = {
        {"wrong password", kMemberId, "pass02"},
        {"password in other letter case", kMemberId, "PASS01"},
        {"empty login", "", ""},
        {"quote in the ID", "member01' or '1'='1", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        login(c.id, c.password);
        // Focus starts on the password box, so finding it on the ID box afterwards proves that the
        // lookup moved it.
        main->ui()->ePW->setFocus();
        // Should a window open after all, the script closes it at once and the test fails without
        // waiting for the guard.
        const ModalOutcome run = profile([](TMember_Form& w) { w.close(); });
        EXPECT_FALSE(run.opened);
        EXPECT_EQ(run.boxes, std::vector<Box>{kNoMemberBox});
        EXPECT_EQ(main->focusWidget(), main->ui()->eID);
    }
}

TEST_F(MemberModal, AFailedProfileLookupReachesTheErrorReportAndOpensNoWindow) {
    login(kMemberId, kMemberPassword);
    // Stopped after the login boxes are filled but before the button is pressed, so the lookup
    // itself is what fails.
    m_server.terminate();
    const ModalOutcome run = profile([](TMember_Form& w) { w.close(); });
    EXPECT_FALSE(run.opened);
    // Has to be an ASSERT, as both entries are indexed next. The handler's own message comes
    // first, then the error report.
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[0].text,
              "[서버 저장에러] 자료 접근에 문제가 있습니다.. 다시 모든화면을 닫고 다시 시작하십시요...");
    EXPECT_EQ(run.boxes[1].icon, BoxIcon::Error);
}

// However the window closes, GoQ is closed and nothing is written to the table or the main window.
TEST_F(MemberModal, EveryWayOfClosingClosesTheMemberQuery) {
    const struct {
        const char* name;
        std::function<void(TMember_Form&)> close;
    } ways[] = {
        {"header close button", [](TMember_Form& w) { QTest::mouseClick(w.ui()->AdvGlowButton2, Qt::LeftButton); }},
        {"cancel button", [](TMember_Form& w) { QTest::mouseClick(w.ui()->Close_Button, Qt::LeftButton); }},
        {"F12 in a box", [](TMember_Form& w) { QTest::keyClick(w.ui()->eGo, Qt::Key_F12); }},
        {"title-bar close box", [](TMember_Form& w) { w.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        login(kMemberId, kMemberPassword);
        // Set by hand to a value that a save would reset to "0 ", so an unchanged label shows that
        // no save took place.
        main->ui()->Pay_Lavel->setText("15,000 ");
        const ModalOutcome run = profile([&way](TMember_Form& w) {
            // Both boxes get the same new password, so the edit would pass the confirmation test
            // if closing saved it by mistake.
            w.ui()->ePW->setText("changed");
            w.ui()->ePW2->setText("changed");
            way.close(w);
        });
        EXPECT_TRUE(run.opened);
        EXPECT_TRUE(run.closedByItself);
        EXPECT_TRUE(run.boxes.empty());
        EXPECT_FALSE(m_window.dm1.GoQ.isOpen());
        EXPECT_TRUE(main->isVisible()) << "only the registration window closes";
        EXPECT_EQ(main->ui()->ePW->text(), kMemberPassword);
        EXPECT_EQ(main->ui()->Pay_Lavel->text(), "15,000 ");
        EXPECT_TRUE(storedPasswordIs(kMemberId, kMemberPassword));
    }
    // A new-member window closed unsaved leaves the login boxes as they were.
    login("typed", "x");
    // The ID is filled in but never registered, so the count below must still be the fixture's
    // single member.
    const ModalOutcome run = newMember([](TMember_Form& w) {
        w.ui()->eID->setText("someone");
        QTest::keyClick(w.ui()->Dong_CBox, Qt::Key_F12);
    });
    EXPECT_TRUE(run.closedByItself);
    EXPECT_EQ(main->ui()->eID->text(), "typed");
    EXPECT_EQ(memberCount(), 1);
}

TEST_F(MemberModal, ARefusedProfileChangeKeepsTheWindowOpen) {
    login(kMemberId, kMemberPassword);
    bool stayedOpen = false;
    const ModalOutcome run = profile([&](TMember_Form& w) {
        // Dropped inside the script because opening the window needs the table for its lookup.
        m_db.runScript("DROP TABLE GOGAEK"); // the server stays up and refuses the update
        w.ui()->ePW->setText("changed");
        w.ui()->ePW2->setText("changed");
        QTest::mouseClick(w.ui()->Pro_Button1, Qt::LeftButton);
        // Read between the refused save and the cancel click, since the window is gone once the
        // run returns.
        stayedOpen = w.isVisible();
        QTest::mouseClick(w.ui()->Close_Button, Qt::LeftButton);
    });
    EXPECT_TRUE(stayedOpen);
    // The cancel click closed the window, not the guard.
    EXPECT_TRUE(run.closedByItself);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].icon, BoxIcon::Error);
    // Only a successful save may hand a login back, so the main window keeps the old password.
    EXPECT_EQ(main->ui()->ePW->text(), kMemberPassword);
}

} // namespace
} // namespace membertest
