// The handlers of the registration window against a real faxdbd: the next button, the duplicate
// check, the six tests of the save, the new member's row and statement, and every way a save can
// fail without writing anything back.
#include "data/DB_Utils.h"
#include "tests/member/MemberBoxes.h"
#include "tests/member/MemberFixture.h"
#include "tests/ui/QtPrinters.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace membertest {
namespace {

using platform::BoxIcon;

const MemberData kNewMember{"newbie", "pw1234", "pw1234", "김신규", "010-9876-5432", "newbie@example.com"};

QString insertText(int number, const MemberData& m, const QString& prices) {
    return "Insert Into GOGAEK (G_COUNT,G_ID,G_PASS,G_NAME,G_HDP,G_EMAIL,G_DATE,G_PAY,G_SMS_DANGA,G_FAX_DANGA) "
           "Values( " +
           QString::number(number) + ',' + QuotedSql(m.id) + ',' + QuotedSql(m.password) + ',' + QuotedSql(m.name) +
           ',' + QuotedSql(m.mobile) + ',' + QuotedSql(m.email) + ", current_date ," + prices + " )\n";
}

class MemberSave : public MemberFixture {
protected:
    // Pressing the save button as a person does: the click runs the handler under the error report.
    static void save(TMember_Form& form) { QTest::mouseClick(form.ui()->Pro_Button1, Qt::LeftButton); }

    static void onMemberPage(TMember_Form& form) {
        form.ui()->Dong_CBox->setChecked(true);
        form.ui()->PC->setCurrentWidget(form.ui()->TabSheet2);
    }

    // The window still open with what was typed, nothing written to the table or handed back.
    void expectNothingSaved(const TMember_Form& form, const MemberData& typed, double counterBefore = 1) {
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.ui()->eID->text(), typed.id);
        EXPECT_EQ(form.ui()->ePW->text(), typed.password);
        EXPECT_EQ(form.ui()->eEM->text(), typed.email);
        EXPECT_EQ(memberCount(), 1);
        EXPECT_EQ(counter(), counterBefore);
        EXPECT_TRUE(m_savedLogins.empty());
    }
};

TEST_F(MemberSave, NextGoesOnOnlyWithTheAgreementTicked) {
    const auto form = openForm();
    const Ui::TMember_Form& ui = *form->ui();
    ui.BT_Next->setFocus();
    QTest::mouseClick(ui.BT_Next, Qt::LeftButton);
    EXPECT_EQ(boxes(), std::vector<Box>{kAgreeToGoOnBox});
    EXPECT_EQ(ui.PC->currentWidget(), ui.TabSheet1);
    EXPECT_EQ(QApplication::focusWidget(), ui.Dong_CBox);

    clearBoxes();
    QTest::mouseClick(ui.Dong_CBox, Qt::LeftButton);
    ASSERT_TRUE(ui.Dong_CBox->isChecked());
    QTest::mouseClick(ui.BT_Next, Qt::LeftButton);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(ui.PC->currentWidget(), ui.TabSheet2);
    EXPECT_EQ(QApplication::focusWidget(), ui.eID);
}

TEST_F(MemberSave, DuplicateCheckIsAdviceWithItsFocus) {
    const struct {
        const char* name;
        QString id;
        Box box;
        const char* focus; // empty: stays on eEM, where it was
        bool sent;
    } cases[] = {
        {"empty ID", "", kNoIdBox, "eID", false},
        {"taken ID", sendtest::kMemberId, kDuplicateBox, "", true},
        {"same ID in other letter case", "MEMBER01", kAvailableBox, "ePW", true},
        {"ID with a quote", "o'neil", kAvailableBox, "ePW", true},
        {"blanks only", "  ", kAvailableBox, "ePW", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearBoxes();
        const auto form = openForm();
        onMemberPage(*form);
        form->ui()->eID->setText(c.id);
        form->ui()->eEM->setFocus();
        form->btckClick();
        EXPECT_EQ(boxes(), std::vector<Box>{c.box});
        const QString focus = *c.focus ? QString::fromLatin1(c.focus) : QStringLiteral("eEM");
        EXPECT_EQ(QApplication::focusWidget()->objectName(), focus);
        EXPECT_EQ(m_window.dm1.Temp_Q1.lastSentSql().isEmpty(), !c.sent);
        if (c.sent) {
            EXPECT_EQ(m_window.dm1.Temp_Q1.lastSentSql(),
                      "Select G_ID From GOGAEK\nWhere G_ID = " + QuotedSql(c.id) + "\n");
        }
        EXPECT_TRUE(form->isVisible());
    }
    EXPECT_EQ(memberCount(), 1);
}

// The six tests in order: the first that fails shows its box, moves the focus and ends the save.
TEST_F(MemberSave, TheSixTestsRefuseInOrder) {
    const struct {
        const char* name;
        bool ticked;
        MemberData typed;
        Box box;
        const char* focus;
    } cases[] = {
        {"agreement not ticked", false, kNewMember, kAgreeToRegisterBox, "Dong_CBox"},
        {"every box empty", true, {}, kNoIdBox, "eID"},
        {"only the ID", true, {"newbie", "", "", "", "", ""}, kNoPasswordBox, "ePW"},
        {"confirmation missing", true, {"newbie", "pw", "", "이름", "010", ""}, kMismatchBox, "ePW2"},
        {"confirmation in other letter case",
         true,
         {"newbie", "Secret", "secret", "이름", "010", ""},
         kMismatchBox,
         "ePW2"},
        {"confirmation with a trailing blank", true, {"newbie", "pw", "pw ", "이름", "010", ""}, kMismatchBox, "ePW2"},
        {"no name", true, {"newbie", "pw", "pw", "", "010", "a@b"}, kNoNameBox, "eGo"},
        {"no mobile number", true, {"newbie", "pw", "pw", "이름", "", "a@b"}, kNoMobileBox, "eHP"},
        {"taken ID", true, {sendtest::kMemberId, "pw", "pw", "이름", "010", ""}, kDuplicateBox, "eID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearBoxes();
        const auto form = openForm();
        onMemberPage(*form);
        form->ui()->Dong_CBox->setChecked(c.ticked);
        fill(*form, c.typed);
        save(*form);
        EXPECT_EQ(boxes(), std::vector<Box>{c.box});
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(c.focus));
        EXPECT_EQ(form->ui()->PC->currentWidget(), c.ticked ? form->ui()->TabSheet2 : form->ui()->TabSheet1);
        expectNothingSaved(*form, c.typed);
        // Only the duplicate test reaches the server; the other refusals send nothing at all.
        EXPECT_EQ(m_window.dm1.Temp_Q1.lastSentSql().isEmpty(), c.box != kDuplicateBox);
    }
}

// The boxes go into the row exactly as typed.
TEST_F(MemberSave, ANewMemberIsStoredAsTyped) {
    const QString longName = QString(8, u'가') + QStringLiteral(" (주) O'Reilly & \"Sons\" ");
    const MemberData cases[] = {
        kNewMember,
        {"blank", "   ", "   ", " ", "  ", " "},
        {"quote's", "it's ''x''", "it's ''x''", "O'Brien", "010-'1'", "o'brien@example.com"},
        {"noemail", "pw", "pw", "홍길동", "010", ""},
        // The longest each column holds: 20, 20, 40, 20 and 30 code-page-949 bytes.
        {QString(20, u'i'), QString(20, u'p'), QString(20, u'p'), longName, QString(20, u'9'), QString(30, u'@')},
        {"유니코드아이디", "비밀번호", "비밀번호", "이름", "휴대폰", "메일"},
    };
    int number = 1;
    for (const MemberData& m : cases) {
        SCOPED_TRACE(m.id.toStdString());
        clearBoxes();
        m_savedLogins.clear();
        const auto form = openForm();
        onMemberPage(*form);
        fill(*form, m);
        save(*form);
        ++number;
        EXPECT_EQ(boxes(), std::vector<Box>{kRegisteredBox});
        EXPECT_EQ(m_window.dm1.Temp_Q1.lastSentSql(), insertText(number, m, "3000,20,100"));
        const std::vector<MemberRow> rows = memberRows(m.id);
        ASSERT_EQ(rows.size(), 1u);
        const MemberRow& row = rows[0];
        EXPECT_EQ(row.number, number);
        EXPECT_TRUE(storedPasswordIs(m.id, m.password));
        EXPECT_EQ(row.name, m.name.toStdString());
        EXPECT_EQ(row.mobile, m.mobile.toStdString());
        EXPECT_EQ(row.email, m.email.toStdString());
        EXPECT_EQ(row.balance, kStartingBalance);
        EXPECT_EQ(row.smsPrice, kSmsPrice);
        EXPECT_EQ(row.faxPrice, kFaxPrice);
        EXPECT_TRUE(row.dated);
        EXPECT_EQ(counter(), number);
        EXPECT_EQ(m_savedLogins, (std::vector<std::pair<QString, QString>>{{m.id, m.password}}));
        EXPECT_FALSE(form->isVisible());
    }
}

// The settings values are written in general form, up to 15 significant digits. (The data server
// stores the prices of its own settings row; the statement still carries the client's.)
TEST_F(MemberSave, PricesInGeneralForm) {
    const struct {
        const char* assignments;
        const char* written;
    } cases[] = {
        {"M_SEVICE_SMS_PAY = 3000.0, M_GIBON_SMS_DANGA = 12.5, M_GIBON_FAX_DANGA = 100", "3000,12.5,100"},
        {"M_SEVICE_SMS_PAY = 0, M_GIBON_SMS_DANGA = 0.1 + 0.2, M_GIBON_FAX_DANGA = 1.0 / 3", "0,0.3,0.333333333333333"},
        {"M_SEVICE_SMS_PAY = 1e20, M_GIBON_SMS_DANGA = -5, M_GIBON_FAX_DANGA = 123456789012345678",
         "1e+20,-5,1.23456789012346e+17"},
    };
    int number = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        setSettingsRow(c.assignments);
        loadSettings();
        clearBoxes();
        const auto form = openForm();
        onMemberPage(*form);
        const MemberData m{QString::number(++number), "pw", "pw", "이름", "010", ""};
        fill(*form, m);
        save(*form);
        EXPECT_EQ(boxes(), std::vector<Box>{kRegisteredBox});
        EXPECT_EQ(m_window.dm1.Temp_Q1.lastSentSql(), insertText(number, m, QString::fromLatin1(c.written)));
        EXPECT_EQ(memberRows(m.id).size(), 1u);
    }
}

// A setting without a value is refused before anything is sent: no member number is used up.
TEST_F(MemberSave, AMissingSettingIsRefusedBeforeAnythingIsSent) {
    const struct {
        const char* assignments;
        const char* named;
    } cases[] = {
        {"M_SEVICE_SMS_PAY = NULL", "M_SEVICE_SMS_PAY"},
        {"M_GIBON_SMS_DANGA = NULL", "M_GIBON_SMS_DANGA"},
        {"M_GIBON_FAX_DANGA = NULL", "M_GIBON_FAX_DANGA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        setSettingsRow("M_SEVICE_SMS_PAY = 3000, M_GIBON_SMS_DANGA = 20, M_GIBON_FAX_DANGA = 100");
        setSettingsRow(c.assignments);
        loadSettings();
        clearBoxes();
        m_window.dm1.Temp_Q1.setSql(QString());
        const auto form = openForm();
        onMemberPage(*form);
        fill(*form, kNewMember);
        form->ui()->eEM->setFocus();
        save(*form);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].caption, "설정값없음");
        EXPECT_EQ(boxes()[0].icon, BoxIcon::Information);
        EXPECT_TRUE(boxes()[0].text.contains(QLatin1String(c.named))) << boxes()[0].text.toStdString();
        EXPECT_EQ(QApplication::focusWidget(), form->ui()->Pro_Button1);
        expectNothingSaved(*form, kNewMember);
    }
    // Settings that were never loaded (the start-up read failed) are refused the same way.
    m_window.dm1.SVQ1.close();
    clearBoxes();
    const auto form = openForm();
    onMemberPage(*form);
    fill(*form, kNewMember);
    save(*form);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, "설정값없음");
    expectNothingSaved(*form, kNewMember);
}

TEST_F(MemberSave, AnIdTakenAfterTheCheckSaidFreeIsRefusedOnSaving) {
    const auto form = openForm();
    onMemberPage(*form);
    fill(*form, kNewMember);
    form->btckClick();
    ASSERT_EQ(boxes(), std::vector<Box>{kAvailableBox});
    addMember(7, kNewMember.id, "someone-else", 0, 100); // registered meanwhile from another client
    clearBoxes();
    form->ui()->eGo->setFocus();
    save(*form);
    EXPECT_EQ(boxes(), std::vector<Box>{kDuplicateBox});
    EXPECT_EQ(QApplication::focusWidget(), form->ui()->eID);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(memberRows(kNewMember.id).size(), 1u);
    EXPECT_EQ(counter(), 1);
    EXPECT_TRUE(m_savedLogins.empty());
}

TEST_F(MemberSave, NoCounterNumberInsertsNothing) {
    m_db.runScript("DELETE FROM MAXTABLEDB");
    const auto form = openForm();
    onMemberPage(*form);
    fill(*form, kNewMember);
    save(*form);
    ASSERT_EQ(boxes().size(), 1u); // a plain box: the application title as caption, no icon
    EXPECT_EQ(boxes()[0].text, kCounterNotTakenBox.text);
    EXPECT_EQ(boxes()[0].icon, BoxIcon::None);
    expectNothingSaved(*form, kNewMember, -1);
}

// A statement the server refuses, or a lost line: the error report, and nothing handed back.
TEST_F(MemberSave, AFailedInsertReachesTheErrorReportAndKeepsTheWindow) {
    // The counter hands out 1, which member01 has: the database refuses the row.
    m_db.runScript("UPDATE MAXTABLEDB SET MAX_COUNT = 0");
    const auto form = openForm();
    onMemberPage(*form);
    fill(*form, kNewMember);
    save(*form);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].icon, BoxIcon::Error);
    EXPECT_FALSE(boxes()[0].text.isEmpty());
    EXPECT_TRUE(memberRows(kNewMember.id).empty());
    EXPECT_EQ(counter(), 1) << "the number taken stays used";
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(m_savedLogins.empty());
    EXPECT_EQ(form->ui()->eID->text(), kNewMember.id);
}

TEST_F(MemberSave, ALostServerReachesTheErrorReport) {
    const auto form = openForm();
    onMemberPage(*form);
    fill(*form, kNewMember);
    m_server.terminate();
    save(*form);
    // The duplicate test cannot load: its own message, then the error of reading the closed query.
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].text,
              "[서버 저장에러] 자료 접근에 문제가 있습니다.. 다시 모든화면을 닫고 다시 시작하십시요...");
    EXPECT_EQ(boxes()[1].icon, BoxIcon::Error);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(m_savedLogins.empty());
}

TEST_F(MemberSave, AFailedDuplicateCheckReachesTheErrorReport) {
    const auto form = openForm();
    onMemberPage(*form);
    form->ui()->eID->setText("newbie");
    m_server.terminate();
    QTest::mouseClick(form->ui()->btck, Qt::LeftButton);
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[1].icon, BoxIcon::Error);
    EXPECT_TRUE(form->isVisible());
}

} // namespace
} // namespace membertest
