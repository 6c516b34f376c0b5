/*
 * Drives a real TMain_Form with Qt's simulated keys and mouse and checks what a user would meet:
 * focus order, closing, the attachment picker, layout, texts and rendered colours. The fixture
 * gives each test its own window, built from fixed settings, shown and active before the test body
 * runs. Controls are reached through form.ui() or by object name, so object names are part of what
 * is tested. File dialogs are answered by a recorder that gets its replies before the click and is
 * inspected afterwards. Many tests loop over a local table of cases, and a window shared by those
 * cases keeps its state from one to the next unless the loop resets it.
 */
#include "platform/dialogs/Dialogs.h"
#include "tests/ui/QtPrinters.h"
#include "tests/ui/TestMainForm.h"
#include "ui/Main_Prg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A shown, active main window: focus and window shortcuts only work in the active window.
class MainWindow : public testing::Test {
protected:
    void SetUp() override {
        form.show();
        form.activateWindow();
        // A fatal failure in SetUp makes gtest skip the test body, so no test sends keys to a
        // window that never became active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    // Searches the whole widget tree by object name and by type T; a control of another type
    // counts as not found. A miss is recorded as a non-fatal failure, because ASSERT cannot be
    // used in a function that returns a value, so the caller must still test the result for null.
    template <typename T = QWidget>
    T* control(const char* name) {
        auto* w = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // These values come back in the texts expected further down: bank name, account and holder in
    // Label4, the phone in Label5 and RzGlyphStatus3, company and web address in RzGlyphStatus1,
    // and the date format in both date boxes. Change them together.
    static shell::ClientSettings acmeSettings() {
        shell::ClientSettings s;
        s.companyName = "Acme Soft";
        s.companyWeb = "www.acme.test";
        s.supportPhone = "1588-0000";
        s.bankName = "국민은행";
        s.bankAccount = "123-45-678";
        s.bankHolder = "홍길동";
        s.shortDateFormat = "dd.MM.yyyy";
        return s;
    }

    // Must stay declared before form: members are initialised in declaration order, and form is a
    // reference into this object.
    uitest::TestMainForm window{acmeSettings()};
    TMain_Form& form = window.form;
};

// The control a focused widget stands for (a date box's inner edit, a page control's tab row).
QString controlName(QWidget* w) {
    // Climbs as long as the parent hands its focus to this widget. With the focus on the tab row
    // of PC_List, the parent's focus proxy is that row, so the result is "PC_List" and not the
    // name of the inner tab bar.
    while (w && w->parentWidget() && w->parentWidget()->focusProxy() == w) {
        w = w->parentWidget();
    }
    // With no focused widget the result is an empty string, which then differs from the expected
    // names.
    return w ? w->objectName() : QString();
}

TEST_F(MainWindow, TabOrderWithinEachTab) {
    const struct {
        QWidget* tab;
        QStringList order;
    } tabs[] = {
        // The print job list and its button take no focus while no job is listed.
        {form.ui()->tb_sp, {"eFax", "eFile", "btPreview", "btSend"}},
        {form.ui()->tb_jn,
         {"PC_List", "RzDBGrid4", "DateEdit1", "DateEdit2", "Ok_Button", "btReport", "AdvGlowButton4"}},
        {form.ui()->tb_hw, {"eID", "ePW", "Login_ck", "btpay", "AdvGlowButton2", "bt_NewGoGaek"}},
    };
    for (const auto& t : tabs) {
        // The page has to be the current one before a control on it gets the focus, since a widget
        // on a hidden page cannot take it.
        form.ui()->PC->setCurrentWidget(t.tab);
        form.findChild<QWidget*>(t.order.first())->setFocus(Qt::TabFocusReason);
        QStringList walked;
        // Tab through the chain until it leaves the tab (bounded, in case the chain loops inside it).
        for (int step = 0; step < 20 && t.tab->isAncestorOf(QApplication::focusWidget()); ++step) {
            // The name is stored before Tab is sent, so the starting control is in the list and
            // the first control outside the tab is not. The limit of 20 steps is well above the
            // longest expected chain of 7, so a loop inside the tab shows up as a list that is too
            // long.
            walked << controlName(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_EQ(walked, t.order) << t.tab->objectName().toStdString();
    }
}

TEST_F(MainWindow, EnterInFaxNumberMovesToAttachment) {
    form.ui()->eFax->setFocus();
    // The key goes straight to eFax; the check then reads the application's focus widget, so it
    // sees where the focus really went.
    QTest::keyClick(form.ui()->eFax, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), form.ui()->eFile);
}

TEST_F(MainWindow, CloseButtonAndF12CloseTheWindow) {
    const struct {
        const char* way;
        std::function<void(TMain_Form&)> act;
    } ways[] = {
        {"Close_Button", [](TMain_Form& f) { QTest::mouseClick(f.ui()->Close_Button, Qt::LeftButton); }},
        {"F12 on the fax tab", [](TMain_Form& f) { QTest::keyClick(f.ui()->eFax, Qt::Key_F12); }},
        {"F12 on the member tab",
         [](TMain_Form& f) {
             // Brings ePW's page to the front first, so that the key arrives at a control on the
             // shown page, with another tab current than in the case before.
             f.ui()->PC->setCurrentWidget(f.ui()->tb_hw);
             QTest::keyClick(f.ui()->ePW, Qt::Key_F12);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        // A fresh window for each way: once one way has closed a window, the next could not show
        // that it closes anything. The fixture's own form stays open beside it, so the new one has
        // to be activated again.
        uitest::TestMainForm other{acmeSettings()};
        other.form.show();
        other.form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other.form));
        way.act(other.form);
        EXPECT_FALSE(other.form.isVisible());
    }
}

TEST_F(MainWindow, FolderButtonFillsTheAttachmentOnlyWhenConfirmed) {
    const struct {
        // A path is the answer of a confirmed dialog; nullopt stands for a cancelled one, after
        // which the old text must remain.
        std::optional<QString> answer;
        QString expected;
    } cases[] = {
        {QString("/home/user/사진/scan 1.gif"), "/home/user/사진/scan 1.gif"},
        {std::nullopt, "C:\\old.bmp"},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so the request count below starts at zero and no unused answer
        // carries over.
        platform::ScopedRecordingDialogs dialogs;
        dialogs.recorder.nextFileNames.push_back(c.answer);
        // Put back for each case, because the first one has already replaced the text. Without
        // this the cancelled case would find the path of the confirmed case.
        form.ui()->eFile->setText("C:\\old.bmp");
        form.eFileButton()->trigger();
        EXPECT_EQ(form.ui()->eFile->text(), c.expected);
        // Fatal, because the next line reads element 0 and would run past the end of an empty
        // list.
        ASSERT_EQ(dialogs.recorder.fileRequests.size(), 1u);
        // Filters are separated by ";;", and section 0 to 0 takes the first one, so further
        // filters may follow without breaking this check.
        EXPECT_EQ(dialogs.recorder.fileRequests[0].filter.section(";;", 0, 0), "Bmp,jpg,gif (*.bmp *.jpg *gif)");
        EXPECT_TRUE(dialogs.recorder.boxes.empty());
    }
}

TEST_F(MainWindow, FolderButtonIsAClickableButtonInsideTheAttachmentBox) {
    QToolButton* button = nullptr;
    // A line edit shows an added action through a tool button it creates itself. That button is
    // recognised by its default action, which also tells it apart from other buttons in the box.
    for (auto* b : form.ui()->eFile->findChildren<QToolButton*>()) {
        if (b->defaultAction() == form.eFileButton()) {
            button = b;
        }
    }
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    // The button must begin in the right half: with eFile 259 wide, half is 129, so its left edge
    // has to be at 130 or beyond.
    EXPECT_GT(button->x(), form.ui()->eFile->width() / 2);

    platform::ScopedRecordingDialogs dialogs;
    dialogs.recorder.nextFileNames.push_back(QString("/tmp/a.jpg"));
    // A real click on the button, where the test before triggered the action directly; this proves
    // that the button is wired to the action.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(form.ui()->eFile->text(), "/tmp/a.jpg");
}

TEST_F(MainWindow, PictureFilterListsBmpJpgAndAnythingEndingInGif) {
    // Patterns as a file dialog takes them from the filter: the words between the parentheses.
    const QRegularExpression inParens(R"(\(([^()]*)\)$)");
    // The pattern is anchored at the end of the text, so the filter must finish with its
    // parenthesised list. For "(*.bmp *.jpg *gif)" the capture is "*.bmp *.jpg *gif", which the
    // split turns into three patterns.
    const auto match = inParens.match(TMain_Form::kPictureFilter);
    ASSERT_TRUE(match.hasMatch());
    const QStringList patterns = match.captured(1).split(' ', Qt::SkipEmptyParts);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The names probe the edges of the patterns: "dgif" has no dot but still matches "*gif",
    // "f.jpeg" does not match "*.jpg", and "g.gif.txt" only has gif in the middle. Empty files are
    // enough, as only names are compared.
    for (const char* name : {"a.bmp", "b.jpg", "c.gif", "dgif", "e.png", "f.jpeg", "g.gif.txt"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Sorting by name fixes the order, so the result can be compared as a list.
    const QStringList listed = QDir(dir.path()).entryList(patterns, QDir::Files, QDir::Name);
    EXPECT_EQ(listed, (QStringList{"a.bmp", "b.jpg", "c.gif", "dgif"}));
}

TEST_F(MainWindow, OpeningTheHistoryTabLoadsNothing) {
    QStandardItemModel source(2, 2);
    source.setHorizontalHeaderLabels({"SF_DATE", "SF_YN"});
    // Held by pointer because a QSignalSpy is a QObject and can be neither copied nor moved into
    // the vector.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QTableView* grid : {form.ui()->RzDBGrid4, form.ui()->RzDBGrid2, form.ui()->RzDBGrid3}) {
        auto& columns = form.gridColumns(*grid);
        // Set before the spies are attached, so that signals caused by connecting the source
        // itself are not counted.
        columns.setSourceModel(&source);
        spies.push_back(std::make_unique<QSignalSpy>(&columns, &QAbstractItemModel::modelReset));
        spies.push_back(std::make_unique<QSignalSpy>(&columns, &QAbstractItemModel::rowsInserted));
        spies.push_back(std::make_unique<QSignalSpy>(&columns, &QAbstractItemModel::dataChanged));
    }
    QSignalSpy sourceReset(&source, &QAbstractItemModel::modelReset);

    // Enters the tab, leaves it and enters it again, so that both a load on the first opening and
    // a reload on a return would be caught.
    form.ui()->PC->setCurrentWidget(form.ui()->tb_jn);
    form.ui()->PC->setCurrentWidget(form.ui()->tb_sp);
    form.ui()->PC->setCurrentWidget(form.ui()->tb_jn);

    for (const auto& spy : spies) {
        EXPECT_EQ(spy->count(), 0);
    }
    EXPECT_EQ(sourceReset.count(), 0);
    EXPECT_EQ(form.ui()->PC_List->currentWidget(), form.ui()->TabSheet7);
}

TEST_F(MainWindow, FixedSizeWithSystemMenuAndCloseBoxOnly) {
    EXPECT_EQ(form.size(), QSize(461, 366));
    // Minimum and maximum equal to the size leave the user no room to resize the window.
    EXPECT_EQ(form.minimumSize(), QSize(461, 366));
    EXPECT_EQ(form.maximumSize(), QSize(461, 366));
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

TEST_F(MainWindow, PlacesOfTheMainControls) {
    const struct {
        // Places are given relative to each control's parent, not to the window. That is why the
        // three grids can all be at {4, 4, 403, 177}: each lies on a page of its own.
        const char* name;
        QRect place;
    } places[] = {
        {"RzPanel2", {0, 0, 461, 33}},
        {"Image1", {10, 5, 24, 24}},
        {"RzPanel4", {366, 0, 95, 33}},
        {"Close_Button", {4, 4, 85, 25}},
        {"PC", {8, 42, 445, 297}},
        {"RzGroupBox1", {18, 10, 407, 137}},
        {"eFax", {115, 23, 124, 20}},
        {"eFile", {115, 47, 259, 20}},
        {"lbDocument", {28, 71, 270, 26}},
        {"btPreview", {302, 71, 72, 25}},
        {"cbPrintJobs", {28, 108, 184, 22}},
        {"btRemoveJob", {216, 107, 52, 25}},
        {"btSend", {274, 107, 100, 25}},
        {"RzGroupBox4", {18, 155, 407, 111}},
        {"RzPanel5", {14, 12, 415, 35}},
        {"DateEdit1", {62, 8, 100, 20}},
        {"DateEdit2", {176, 8, 100, 20}},
        {"Ok_Button", {348, 5, 60, 25}},
        {"PC_List", {14, 50, 415, 209}},
        {"btReport", {239, 244, 93, 25}},
        {"AdvGlowButton4", {336, 244, 93, 25}},
        {"RzDBGrid4", {4, 4, 403, 177}},
        {"RzDBGrid2", {4, 4, 403, 177}},
        {"RzDBGrid3", {4, 4, 403, 177}},
        {"RzGroupBox3", {18, 18, 407, 109}},
        {"bt_NewGoGaek", {294, 25, 100, 76}},
        {"RzGroupBox2", {18, 140, 407, 119}},
        {"eID", {100, 25, 145, 20}},
        {"ePW", {100, 49, 145, 20}},
        {"Login_ck", {250, 51, 87, 17}},
        {"Pay_Lavel", {100, 83, 145, 20}},
        {"btpay", {249, 80, 30, 25}},
        {"AdvGlowButton2", {294, 80, 100, 25}},
        {"RzStatusBar1", {0, 347, 461, 19}},
        {"RzGlyphStatus1", {0, 0, 329, 19}},
        {"RzGlyphStatus3", {332, 0, 129, 19}},
    };
    for (const auto& p : places) {
        // A missing control has already been reported by control(), so it is skipped here and the
        // remaining places are still checked.
        if (QWidget* w = control(p.name)) {
            EXPECT_EQ(w->geometry(), p.place) << p.name;
        }
    }
    // The export button lies over the right end of the lists' tab row.
    const QRect lists = form.ui()->PC_List->geometry();
    EXPECT_TRUE(lists.intersects(form.ui()->AdvGlowButton4->geometry()));
    // QRect::right() is the last column inside the rectangle: 14 + 415 - 1 and 336 + 93 - 1 are
    // both 428.
    EXPECT_EQ(lists.right(), form.ui()->AdvGlowButton4->geometry().right());
    // The report button sits in the free room between the lists' tabs and the export button.
    const QTabBar& tabs = *form.ui()->PC_List->tabBar();
    const QRect lastTab = tabs.tabRect(tabs.count() - 1);
    const QRect report = form.ui()->btReport->geometry();
    // tabRect() is in the tab bar's own coordinates, so the corner is mapped to tb_jn before it is
    // compared with the button's left edge at 239.
    EXPECT_LT(tabs.mapTo(form.ui()->tb_jn, lastTab.topRight()).x(), report.left());
    EXPECT_LT(report.right(), form.ui()->AdvGlowButton4->geometry().left());
}

TEST_F(MainWindow, CaptionsAndTexts) {
    EXPECT_EQ(form.windowTitle(), "Tavrel 팩스[Fax]발송 Update 2008/01/25");
    const struct {
        const char* name;
        QString text;
    } captions[] = {
        {"RzLabel4", "인터넷 팩스[Fax] 전송"},
        {"Close_Button", "닫기[F12]"},
        {"RzLabel1", "받는팩스"},
        {"Label10", "(지역번호입력요망)"},
        {"RzLabel2", "첨부파일"},
        {"btSend", "팩스보내기"},
        {"btPreview", "미리보기"},
        {"btRemoveJob", "삭제"},
        {"Label7", "- 본 프로그램을 정상 사용하려면 MS오피스제품이 설치되어야합니다."},
        {"Label8", "(단, MS오피스2007 상위제품은 설치불가)"},
        {"Label9", "- 첨부파일에는 그림파일(BMB,JPG)만 제공합니다."},
        {"Label1", "- 동일한곳에 중복첨부파일 전송시 3분이후에 재전송 할수있습니다."},
        {"Label11", "(중복발송시 요금이 이중으로 소요합니다.)"},
        {"RzLabel6", "기간"},
        {"RzLabel5", "~"},
        {"RzLabel9", "까지"},
        {"Ok_Button", "확인"},
        {"btReport", "전송보고서"},
        {"AdvGlowButton4", "엑셀보내기"},
        {"Label2", "1.신규회원등록을 하시기바랍니다."},
        {"Label3", "2.무통장으로 다음계좌에 입금하세요"},
        {"Label4", "(국민은행:123-45-678 예금주:홍길동)"},
        {"Label5", "3.고객지원센터 대표전화 1588-0000으로 입금"},
        {"Label6", "확인하시기 바랍니다."},
        {"bt_NewGoGaek", "신규회원"},
        {"RzLabel7", "고객 ID"},
        {"RzLabel8", "비밀번호"},
        {"Login_ck", "자동로그인"},
        {"RzLabel10", "요금잔액"},
        {"Pay_Lavel", "0 "},
        {"btpay", ""},
        {"AdvGlowButton2", "내정보변경"},
        {"RzGlyphStatus1", "개발사:Acme Soft www.acme.test"},
        {"RzGlyphStatus3", "대표전화:1588-0000"},
        {"eFax", ""},
        {"eFile", ""},
        {"eID", ""},
        {"ePW", ""},
    };
    for (const auto& c : captions) {
        QObject* o = control(c.name);
        ASSERT_NE(o, nullptr);
        // Labels, buttons and edit boxes share no base class with a text() method, so the text is
        // read through the Qt property of that name.
        EXPECT_EQ(o->property("text").toString(), c.text) << c.name;
    }
    for (const QDateEdit* date : {form.ui()->DateEdit1, form.ui()->DateEdit2})
        EXPECT_EQ(date->displayFormat(), "dd.MM.yyyy") << date->objectName().toStdString();
    EXPECT_EQ(form.ui()->RzGroupBox1->title(), "[인터넷 팩스(Fax)전송]");
    EXPECT_EQ(form.ui()->RzGroupBox4->title(), "[주의사항]");
    EXPECT_EQ(form.ui()->RzGroupBox3->title(), "[Fax 서비스신청]");
    EXPECT_EQ(form.ui()->RzGroupBox2->title(), "[로그인정보]");
    const QStringList pcTabs{"팩스전송", "전송내역", "회원등록"};
    const QStringList listTabs{"전송내역", "전송집계", "입금내역"};
    // Both tab widgets have three tabs here, so one index serves both lists.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(form.ui()->PC->tabText(i), pcTabs[i]);
        EXPECT_EQ(form.ui()->PC_List->tabText(i), listTabs[i]);
    }
    EXPECT_FALSE(form.ui()->Login_ck->isChecked());
}

TEST_F(MainWindow, StartsOnTheFaxTabAndTheSendHistorySheet) {
    EXPECT_EQ(form.ui()->PC->currentWidget(), form.ui()->tb_sp);
    EXPECT_EQ(form.ui()->PC_List->currentWidget(), form.ui()->TabSheet7);
    EXPECT_EQ(form.ui()->PC_List->tabPosition(), QTabWidget::South);
    // The pages are listed in tab order, which does not follow the numbers in their names:
    // TabSheet5 comes last. Each grid must sit directly on the page with the same index.
    const QList<QWidget*> pages{form.ui()->TabSheet7, form.ui()->TabSheet8, form.ui()->TabSheet5};
    const QList<QTableView*> grids{form.ui()->RzDBGrid4, form.ui()->RzDBGrid2, form.ui()->RzDBGrid3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(form.ui()->PC_List->widget(i), pages[i]);
        EXPECT_EQ(grids[i]->parentWidget(), pages[i]);
    }
}

TEST_F(MainWindow, PasswordShowsStarsAndDateBoxesPickDatesOnly) {
    EXPECT_EQ(form.ui()->ePW->echoMode(), QLineEdit::Password);
    form.ui()->ePW->setText("secret");
    // One star for each of the six letters; this depends on the mask character in use as well as
    // on the echo mode.
    EXPECT_EQ(form.ui()->ePW->displayText(), "******");
    for (QDateEdit* d : {form.ui()->DateEdit1, form.ui()->DateEdit2}) {
        EXPECT_TRUE(d->calendarPopup());
        // The mask keeps only the hour, minute, second and similar bits, so zero means that the
        // format shows no time part.
        EXPECT_EQ((d->displayedSections() & QDateTimeEdit::TimeSections_Mask).toInt(), 0);
    }
}

// The shared style sheet reaches the controls: colours read back from the rendered widgets.
TEST_F(MainWindow, LookOfFramesCellsStripsAndButtons) {
    auto* ui = form.ui();
    // findChild prefers the most direct match. That matters because PC_List, with a tab bar of its
    // own, lies deeper down on tb_jn.
    QTabBar* pcTabs = ui->PC->findChild<QTabBar*>();
    QTabBar* listTabs = ui->PC_List->findChild<QTabBar*>();
    ASSERT_TRUE(pcTabs && listTabs);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pcTabs->tabRect(i).height(), 18) << i;
        EXPECT_EQ(listTabs->tabRect(i).height(), 19) << i;
    }
    // A point in the bar along the top (PC) or bottom (PC_List) edge of a tab.
    const auto topBar = [pcTabs](int tab) {
        return QPoint(pcTabs->tabRect(tab).center().x(), pcTabs->tabRect(tab).top() + 1);
    };
    const auto bottomBar = [listTabs](int tab) {
        // bottom() is the last row inside the rectangle, so this point is one pixel in from the
        // edge, as in topBar.
        return QPoint(listTabs->tabRect(tab).center().x(), listTabs->tabRect(tab).bottom() - 1);
    };
    // Each case shows tab, runs prepare, then reads the pixel at the given point of widget, in
    // that widget's coordinates. The tolerance is the allowed distance per colour channel: 0 for
    // plain colours, more where the colour changes between the upper and lower edge, as on buttons
    // and strips.
    const struct {
        const char* what;
        QWidget* tab;
        std::function<void()> prepare;
        QWidget* widget;
        QPoint at;
        QColor expected;
        int tolerance;
    } cases[] = {
        {"caption cell background", ui->tb_sp, [] {}, ui->RzLabel1, {2, 2}, QColor("#DCE4F5"), 0},
        {"caption cell frame", ui->tb_sp, [] {}, ui->RzLabel1, {0, 10}, QColor("#8AA5DD"), 0},
        {"caption cell frame, bottom", ui->tb_sp, [] {}, ui->RzLabel1, {40, 19}, QColor("#8AA5DD"), 0},
        // Inside the frame line: a highlight along the top and left, a shadow along the bottom and right.
        {"caption cell highlight, top", ui->tb_sp, [] {}, ui->RzLabel1, {40, 1}, QColor(Qt::white), 0},
        {"caption cell highlight, left", ui->tb_sp, [] {}, ui->RzLabel2, {1, 10}, QColor(Qt::white), 0},
        {"caption cell shadow, bottom", ui->tb_sp, [] {}, ui->RzLabel2, {40, 18}, QColor("#CACACA"), 0},
        {"caption cell shadow, right", ui->tb_sp, [] {}, ui->RzLabel1, {83, 10}, QColor("#CACACA"), 0},
        {"period caption highlight", ui->tb_jn, [] {}, ui->RzLabel6, {1, 10}, QColor(Qt::white), 0},
        {"period caption shadow", ui->tb_jn, [] {}, ui->RzLabel6, {51, 10}, QColor("#CACACA"), 0},
        {"login caption highlight", ui->tb_hw, [] {}, ui->RzLabel7, {40, 1}, QColor(Qt::white), 0},
        {"password caption shadow", ui->tb_hw, [] {}, ui->RzLabel8, {40, 18}, QColor("#CACACA"), 0},
        {"balance caption shadow", ui->tb_hw, [] {}, ui->RzLabel10, {83, 10}, QColor("#CACACA"), 0},
        {"edit box frame", ui->tb_sp, [] {}, ui->eFax, {0, 10}, QColor("#8AA5DD"), 0},
        {"edit box under the mouse",
         ui->tb_sp,
         [ui] {
             // Moving the pointer over the box changes its frame: the same point (0, 10) is
             // #8AA5DD in the case before and #E2B30E here.
             QTest::mouseMove(ui->eFax, {20, 10});
         },
         ui->eFax,
         {0, 10},
         QColor("#E2B30E"),
         0},
        {"date box under the mouse",
         ui->tb_jn,
         [ui] {
             QTest::mouseMove(ui->DateEdit1, {20, 10});
         },
         ui->DateEdit1,
         {0, 10},
         QColor("#E2B30E"),
         0},
        {"button under the mouse",
         ui->tb_sp,
         [ui] {
             QTest::mouseMove(ui->btSend, {50, 10});
         },
         ui->btSend,
         {50, 2},
         QColor("#FFFDEB"),
         14},
        {"edit box unfocused", ui->tb_sp, [ui] { ui->eFile->setFocus(); }, ui->eFax, {3, 3}, QColor(Qt::white), 0},
        {"edit box focused", ui->tb_sp, [ui] { ui->eFax->setFocus(); }, ui->eFax, {3, 3}, QColor("#FDFAC6"), 0},
        {"edit box disabled", ui->tb_sp, [ui] { ui->eFax->setEnabled(false); }, ui->eFax, {3, 3}, QColor(Qt::white), 0},
        {"group box frame", ui->tb_sp, [] {}, ui->RzGroupBox1, {0, 60}, QColor("#8AA5DD"), 0},
        {"header strip top", ui->tb_sp, [] {}, ui->RzPanel2, {200, 0}, QColor(Qt::white), 6},
        {"header strip bottom", ui->tb_sp, [] {}, ui->RzPanel2, {200, 32}, QColor("#9BB9E0"), 6},
        {"status bar top", ui->tb_sp, [] {}, ui->RzStatusBar1, {200, 0}, QColor("#E4EFFC"), 3},
        {"status bar bottom", ui->tb_sp, [] {}, ui->RzStatusBar1, {200, 18}, QColor("#C5D6ED"), 3},
        {"button upper band", ui->tb_sp, [ui] { ui->eFax->setFocus(); }, ui->btSend, {50, 2}, QColor(Qt::white), 14},
        {"button lower band", ui->tb_sp, [ui] { ui->eFax->setFocus(); }, ui->btSend, {50, 22}, QColor("#D0E1F7"), 14},
        {"button border", ui->tb_sp, [ui] { ui->eFax->setFocus(); }, ui->btSend, {0, 12}, QColor("#9BB9E0"), 0},
        {"focused button in hover colours",
         ui->tb_sp,
         [ui] { ui->btSend->setFocus(); },
         ui->btSend,
         {50, 22},
         QColor("#FFE9A4"),
         14},
        {"grid title row", ui->tb_jn, [] {}, ui->RzDBGrid4->horizontalHeader(), {30, 3}, QColor("#F0F4FB"), 0},
        {"grid row indicator", ui->tb_jn, [] {}, ui->RzDBGrid4->verticalHeader(), {5, 5}, QColor("#F0F4FB"), 0},
        {"selected tab bar", ui->tb_sp, [] {}, pcTabs, topBar(0), QColor("#8AA5DD"), 0},
        {"unselected tab", ui->tb_sp, [] {}, pcTabs, topBar(1), QColor(Qt::white), 0},
        {"shown sheet bar", ui->tb_jn, [] {}, listTabs, bottomBar(0), QColor("#6794CF"), 0},
        {"sheet tab under the mouse", ui->tb_jn, [&] { QTest::mouseMove(listTabs, bottomBar(1)); }, listTabs,
         bottomBar(1), QColor("#F1720E"), 0},
        {"sheet tab", ui->tb_jn, [] {}, listTabs, bottomBar(2), QColor(Qt::white), 0},
        {"check box", ui->tb_hw, [] {}, ui->Login_ck, {0, 8}, QColor("#8AA5DD"), 0},
        {"check box under the mouse",
         ui->tb_hw,
         [ui] {
             QTest::mouseMove(ui->Login_ck, {40, 8});
         },
         ui->Login_ck,
         {0, 8},
         QColor("#E2B30E"),
         0},
        {"period bar frame", ui->tb_jn, [] {}, ui->RzPanel5, {0, 17}, QColor("#8AA5DD"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui->PC->setCurrentWidget(c.tab);
        // The disabled case leaves eFax switched off; without this reset the later cases could not
        // give it the focus. Focus itself is not reset here, so cases whose colour depends on it
        // set it in prepare.
        ui->eFax->setEnabled(true);
        QTest::mouseMove(ui->RzStatusBar1, {200, 10}); // away from every control
        c.prepare();
        // grab() renders the widget in its current state. The points are widget coordinates while
        // pixelColor() takes image pixels, so the two agree only at a device pixel ratio of 1.
        const QColor got = c.widget->grab().toImage().pixelColor(c.at);
        // The largest difference of the three channels decides. For #FFE9A4 with tolerance 14,
        // green is 233, so 219 to 247 passes.
        const int diff = std::max({std::abs(got.red() - c.expected.red()), std::abs(got.green() - c.expected.green()),
                                   std::abs(got.blue() - c.expected.blue())});
        EXPECT_LE(diff, c.tolerance) << got.name().toStdString() << " instead of " << c.expected.name().toStdString();
    }
}

TEST_F(MainWindow, GridSelectionStaysVisibleWithoutFocus) {
    const QPalette palette = form.ui()->RzDBGrid4->palette();
    // Many styles grey the selection of an inactive window. Equal colours keep the selected row
    // recognisable, and the second check makes sure it does not merge with the background.
    EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::Highlight),
              palette.color(QPalette::Active, QPalette::Highlight));
    EXPECT_NE(palette.color(QPalette::Inactive, QPalette::Highlight),
              palette.color(QPalette::Inactive, QPalette::Base));
}

TEST_F(MainWindow, KoreanFontsResolveToInstalledFaces) {
    // Without the fallbacks these families match nothing and Korean text would show as boxes.
    for (QWidget* w : {static_cast<QWidget*>(form.ui()->eFax), static_cast<QWidget*>(form.ui()->RzLabel1),
                       static_cast<QWidget*>(form.ui()->Pay_Lavel)}) {
        const QFontMetrics metrics(w->font());
        // inFont() asks the font actually loaded, so this fails when no installed face has the
        // glyph. The message names the face from QFontInfo, which is the resolved one.
        EXPECT_TRUE(metrics.inFont(QChar(u'팩')))
            << w->objectName().toStdString() << " " << QFontInfo(w->font()).family().toStdString();
    }
    // QFont::family() returns the requested name even when another face is used in its place, so
    // these checks cover the request and the loop above covers the result.
    EXPECT_EQ(form.font().family(), "굴림체");
    EXPECT_EQ(form.font().pointSize(), 9);
    EXPECT_EQ(form.ui()->RzLabel1->font().family(), "굴림");
    EXPECT_EQ(form.ui()->RzLabel6->font().family(), "굴림체");
    EXPECT_TRUE(form.ui()->Pay_Lavel->font().bold());
    EXPECT_TRUE(form.ui()->RzLabel4->font().bold());
}

} // namespace
