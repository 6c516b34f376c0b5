// The member boxes against the sizes of their columns, counted in code-page-949 bytes (a Korean
// syllable takes two): typing and pasting stop at the limit, a text that got in another way is
// refused on saving with the box named, and the longest texts that fit are stored.
#include "data/ColumnSizes.h"
#include "tests/member/MemberBoxes.h"
#include "tests/member/MemberFixture.h"
#include "tests/ui/QtPrinters.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace membertest {
namespace {

QString ascii(int count) {
    return QString(count, u'a');
}
QString syllables(int count) {
    return QString(count, u'한');
}

// As a person types: letters as keys, Korean as the input method's commits, one syllable each.
void type(QLineEdit& box, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(&box, c.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(&box, &commit);
        }
    }
}

struct SizedBox {
    const char* name;
    QLineEdit* Ui::TMember_Form::*box;
    int bytes;
    const char* caption; // the caption beside it, which names it in the refusal
};
const SizedBox kSizedBoxes[] = {
    {"eID", &Ui::TMember_Form::eID, 20, "고객아이디"},     {"ePW", &Ui::TMember_Form::ePW, 20, "비밀번호"},
    {"ePW2", &Ui::TMember_Form::ePW2, 20, "비밀번호확인"}, {"eGo", &Ui::TMember_Form::eGo, 40, "고객(업체)명"},
    {"eHP", &Ui::TMember_Form::eHP, 20, "휴대번호"},       {"eEM", &Ui::TMember_Form::eEM, 30, "E-Mail"},
};

Box tooLongBox(const QString& caption, int bytes) {
    return {"입력길이초과",
            QStringLiteral("[입력길이초과] %1 칸에는 %2바이트(한글 %3자)까지 입력할 수 있습니다. 줄여서 다시 "
                           "입력하시기바랍니다..")
                .arg(caption)
                .arg(bytes)
                .arg(bytes / 2),
            BoxIcon::Information};
}

class MemberFieldSizes : public MemberFixture {
protected:
    std::unique_ptr<TMember_Form> memberPage() {
        auto form = openForm();
        form->ui()->Dong_CBox->setChecked(true);
        form->ui()->PC->setCurrentWidget(form->ui()->TabSheet2);
        return form;
    }
    static void save(TMember_Form& form) { QTest::mouseClick(form.ui()->Pro_Button1, Qt::LeftButton); }
};

// The client's limits are the sizes the data server's tables declare.
TEST_F(MemberFieldSizes, TheLimitsAreTheSizesTheTablesDeclare) {
    const struct {
        const char* table;
        const char* column;
        int bytes;
    } columns[] = {
        {"GOGAEK", "G_ID", columnsize::G_ID},       {"GOGAEK", "G_PASS", columnsize::G_PASS},
        {"GOGAEK", "G_NAME", columnsize::G_NAME},   {"GOGAEK", "G_HDP", columnsize::G_HDP},
        {"GOGAEK", "G_EMAIL", columnsize::G_EMAIL}, {"SF_DB", "SF_YOU_HDP", columnsize::SF_YOU_HDP},
    };
    for (const auto& c : columns) {
        SCOPED_TRACE(c.column);
        const protocol::ResultSet declaration =
            m_db.query(std::string("SELECT sql FROM sqlite_master WHERE name = '") + c.table + "'");
        ASSERT_EQ(declaration.rowCount(), 1u);
        const QString sql = QString::fromUtf8(std::get<std::string_view>(declaration.value(0, 0)));
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("\\b%1 VARCHAR\\((\\d+)\\)").arg(c.column)).match(sql);
        ASSERT_TRUE(size.hasMatch()) << sql.toStdString();
        EXPECT_EQ(size.captured(1).toInt(), c.bytes);
    }
}

TEST_F(MemberFieldSizes, TypingStopsAtTheColumnsBytes) {
    for (const SizedBox& sized : kSizedBoxes) {
        const int n = sized.bytes;
        const struct {
            const char* name;
            QString typed;
            QString kept;
        } texts[] = {
            {"letters up to the limit", ascii(n), ascii(n)},
            {"one letter past", ascii(n + 1), ascii(n)},
            {"syllables up to the limit", syllables(n / 2), syllables(n / 2)},
            {"one syllable past", syllables(n / 2 + 1), syllables(n / 2)},
            // One byte left: the syllable does not fit, a letter after it still does.
            {"mixed", "a" + syllables(n / 2) + "b", "a" + syllables(n / 2 - 1) + "b"},
            {"mixed up to the limit", "a1-" + syllables((n - 4) / 2) + "z", "a1-" + syllables((n - 4) / 2) + "z"},
        };
        for (const auto& t : texts) {
            SCOPED_TRACE(std::string(sized.name) + ": " + t.name);
            const auto form = memberPage();
            QLineEdit& box = *(form->ui()->*sized.box);
            box.setFocus();
            type(box, t.typed);
            EXPECT_EQ(box.text(), t.kept);
        }
    }
}

TEST_F(MemberFieldSizes, APasteThatWouldNotFitIsRefusedWhole) {
    for (const SizedBox& sized : kSizedBoxes) {
        SCOPED_TRACE(sized.name);
        const auto form = memberPage();
        QLineEdit& box = *(form->ui()->*sized.box);
        box.setFocus();
        type(box, "ab");
        const QString fits = syllables((sized.bytes - 2) / 2);
        QApplication::clipboard()->setText(fits + "x");
        QTest::keySequence(&box, QKeySequence::Paste);
        EXPECT_EQ(box.text(), "ab");
        QApplication::clipboard()->setText(fits);
        QTest::keySequence(&box, QKeySequence::Paste);
        EXPECT_EQ(box.text(), "ab" + fits);
    }
}

// A text set by the program (as the profile's stored row is) passes the box, not the save: the box
// at fault is named and gets the focus, and nothing is asked of the server.
TEST_F(MemberFieldSizes, SavingRefusesATextTooLongForItsColumnNamingTheBox) {
    const MemberData fits{"newbie", "pw", "pw", "이름", "010", "a@b"};
    const struct {
        const char* name;
        MemberData typed;
        Box box;
        const char* focus;
    } cases[] = {
        {"ID", {ascii(21), "pw", "pw", "이름", "010", ""}, tooLongBox("고객아이디", 20), "eID"},
        {"ID of syllables", {syllables(11), "pw", "pw", "이름", "010", ""}, tooLongBox("고객아이디", 20), "eID"},
        {"ID before the empty password", {ascii(21), "", "", "", "", ""}, tooLongBox("고객아이디", 20), "eID"},
        {"password", {"newbie", ascii(21), ascii(21), "이름", "010", ""}, tooLongBox("비밀번호", 20), "ePW"},
        {"name", {"newbie", "pw", "pw", syllables(21), "010", ""}, tooLongBox("고객(업체)명", 40), "eGo"},
        {"name of 4074 bytes",
         {"newbie", "pw", "pw", syllables(2037), "010", ""},
         tooLongBox("고객(업체)명", 40),
         "eGo"},
        {"mobile number", {"newbie", "pw", "pw", "이름", "010-" + ascii(17), ""}, tooLongBox("휴대번호", 20), "eHP"},
        {"e-mail", {"newbie", "pw", "pw", "이름", "010", ascii(26) + "@메일"}, tooLongBox("E-Mail", 30), "eEM"},
        {"the first box at fault counts",
         {"newbie", "pw", "pw", syllables(21), "010", ascii(31)},
         tooLongBox("고객(업체)명", 40),
         "eGo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearBoxes();
        const auto form = memberPage();
        fill(*form, c.typed);
        save(*form);
        EXPECT_EQ(boxes(), std::vector<Box>{c.box});
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(c.focus));
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(m_window.dm1.Temp_Q1.lastSentSql().isEmpty());
        EXPECT_EQ(memberCount(), 1);
        EXPECT_EQ(counter(), 1);
        EXPECT_TRUE(m_savedLogins.empty());
    }
}

// A box the program filled with a longer text takes edits, so the member can shorten it; once it
// fits the registration goes through, and the longest texts that fit are stored as typed.
TEST_F(MemberFieldSizes, AShortenedTextSavesAndTheLongestThatFitAreStored) {
    const auto form = memberPage();
    const Ui::TMember_Form& ui = *form->ui();
    const MemberData longest{
        syllables(10), ascii(20), ascii(20), syllables(18) + "(주)", "010-1234-5678-901234", ascii(22) + "@메일.kr"};
    fill(*form, longest);
    ui.eGo->setText(longest.name + "x");
    save(*form);
    ASSERT_EQ(boxes(), std::vector<Box>{tooLongBox("고객(업체)명", 40)});
    ASSERT_EQ(QApplication::focusWidget(), ui.eGo);
    QTest::keyClick(ui.eGo, Qt::Key_Backspace);
    EXPECT_EQ(ui.eGo->text(), longest.name);

    clearBoxes();
    save(*form);
    EXPECT_EQ(boxes(), std::vector<Box>{kRegisteredBox});
    const std::vector<MemberRow> rows = memberRows(longest.id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(storedPasswordIs(longest.id, longest.password));
    EXPECT_EQ(rows[0].name, longest.name.toStdString());
    EXPECT_EQ(rows[0].mobile, longest.mobile.toStdString());
    EXPECT_EQ(rows[0].email, longest.email.toStdString());
    EXPECT_FALSE(form->isVisible());
}

// A row stored before the limits (a name of 4,074 bytes) opens as it is; its save is refused until
// the name fits. The ID is not written by a profile change, so a stored longer ID does not stop it.
TEST_F(MemberFieldSizes, AProfileWithAStoredTooLongNameSavesOnceItFits) {
    const QString storedName = syllables(2037);
    m_db.execute("UPDATE GOGAEK SET G_NAME = $1 WHERE G_COUNT = 1", {testsupport::textParam(storedName.toStdString())});
    addMember(2, ascii(30), "pw2", 100, 100);
    const auto main = makeForm();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    const auto profile = [&main](const QString& id, const QString& password,
                                 const std::function<void(TMember_Form&)>& script) {
        main->ui()->eID->setText(id);
        main->ui()->ePW->setText(password);
        return runModal([&main] { main->ui()->AdvGlowButton2->click(); }, script);
    };

    const ModalOutcome longName = profile(sendtest::kMemberId, sendtest::kMemberPassword, [&](TMember_Form& w) {
        const Ui::TMember_Form& ui = *w.ui();
        EXPECT_EQ(ui.eGo->text(), storedName);
        QTest::mouseClick(ui.Pro_Button1, Qt::LeftButton);
        ASSERT_TRUE(waitUntilActive(w));
        EXPECT_EQ(QApplication::focusWidget(), ui.eGo);
        ui.eGo->selectAll();
        type(*ui.eGo, "홍길동");
        QTest::mouseClick(ui.Pro_Button1, Qt::LeftButton);
    });
    EXPECT_TRUE(longName.closedByItself);
    EXPECT_EQ(longName.boxes, (std::vector<Box>{tooLongBox("고객(업체)명", 40), kUpdatedBox}));
    ASSERT_EQ(memberRows(sendtest::kMemberId).size(), 1u);
    EXPECT_EQ(memberRows(sendtest::kMemberId)[0].name, "홍길동");

    const ModalOutcome longId = profile(ascii(30), "pw2", [](TMember_Form& w) {
        w.ui()->eGo->setText("긴아이디");
        w.ui()->eHP->setText("010");
        QTest::mouseClick(w.ui()->Pro_Button1, Qt::LeftButton);
    });
    EXPECT_TRUE(longId.closedByItself);
    EXPECT_EQ(longId.boxes, std::vector<Box>{kUpdatedBox});
    ASSERT_EQ(memberRows(ascii(30)).size(), 1u);
    EXPECT_EQ(memberRows(ascii(30))[0].name, "긴아이디");
}

} // namespace
} // namespace membertest
