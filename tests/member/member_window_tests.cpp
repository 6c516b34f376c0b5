// The registration window as a person sees it: places, captions, pictures, look, tab order and
// keys, on real widgets.
#include "tests/member/MemberFixture.h"
#include "tests/ui/QtPrinters.h"

#include <QApplication>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace membertest {
namespace {

// Each test works on a window of its own: gtest constructs a new fixture object per test, and the
// window is opened while that object is constructed. It is destroyed before the MemberFixture part
// it was opened from.
class MemberWindow : public MemberFixture {
protected:
    // Finds a control by its object name at any depth below the window. A missing name is recorded
    // as a failure and nullptr is returned, so the test runs on and a caller has to check before
    // using the result. ASSERT_NE would not compile here, because it returns without a value.
    template <typename T = QWidget>
    T* control(const char* name) {
        auto* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Opened by a member initialiser, so this runs after the MemberFixture constructor but before
    // SetUp. A test that changes the settings row must open another window to see the change.
    std::unique_ptr<TMember_Form> form = openForm();
};

// The control a focused widget stands for (a page control's tab row).
QString controlName(QWidget* w) {
    // A page control hands its focus to its tab bar, so the focused widget is the bar and not PC.
    // The loop climbs while the parent names the current widget as its focus proxy: from the tab
    // bar to PC, where it stops. An edit box is no proxy of its parent and keeps its own name;
    // null gives an empty string.
    while (w && w->parentWidget() && w->parentWidget()->focusProxy() == w)
        w = w->parentWidget();
    return w ? w->objectName() : QString();
}

// The largest difference in one of the three channels, not their sum, so a tolerance applies per
// channel. For #9BB9E0 against #9FB7E0 the differences are 4, 2 and 0, and the result is 4. Alpha
// is not compared.
int colourDistance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

TEST_F(MemberWindow, FixedCentredWindowWithSystemMenuAndCloseBoxOnly) {
    EXPECT_EQ(form->windowTitle(), "신규회원");
    EXPECT_EQ(form->size(), QSize(504, 463));
    // Minimum and maximum equal to the size are what keep the user from resizing the window.
    EXPECT_EQ(form->minimumSize(), QSize(504, 463));
    EXPECT_EQ(form->maximumSize(), QSize(504, 463));
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred as a whole, frame included: the client area is off by at most the frame's width.
    EXPECT_LE((form->geometry().center() - screen.center()).manhattanLength(), 6);
    EXPECT_EQ(form->font().family(), "굴림체");
    EXPECT_EQ(form->font().pointSize(), 9);
    // family() gives the name that was asked for, even when that font is not installed. Looking up
    // a Hangul character shows that the font really in use can draw the terms.
    EXPECT_TRUE(QFontMetrics(form->ui()->RzMemo1->font()).inFont(QChar(u'약')));
}

// Geometry is relative to the parent, so AdvGlowButton2 at 4,2 is measured inside RzPanel2. The
// edges must also meet: RzPanel2 starts at 409 and is 95 wide, ending at the window width of 504,
// and the footer at 442 with height 21 ends at 463.
TEST_F(MemberWindow, PlacesOfEveryControl) {
    const struct {
        const char* name;
        QRect place;
    } places[] = {
        {"S_Top_RzPanel1", {0, 0, 504, 33}},   {"Image1", {10, 4, 24, 24}},
        {"RzPanel2", {409, 0, 95, 33}},        {"AdvGlowButton2", {4, 2, 85, 25}},
        {"Bottom_RzPanel", {0, 442, 504, 21}}, {"PC", {12, 42, 477, 365}},
        {"RzMemo1", {14, 14, 443, 281}},       {"Dong_CBox", {14, 304, 115, 17}},
        {"BT_Next", {368, 304, 90, 25}},       {"RzGroupBox3", {14, 14, 443, 69}},
        {"SVDG_Label", {196, 40, 18, 12}},     {"RzGroupBox1", {14, 108, 443, 183}},
        {"RzLabel7", {30, 23, 85, 20}},        {"RzLabel8", {30, 47, 85, 20}},
        {"RzLabel1", {30, 71, 85, 20}},        {"RzLabel6", {30, 99, 85, 20}},
        {"RzLabel2", {30, 123, 85, 20}},       {"RzLabel5", {30, 147, 85, 20}},
        {"Bevel2", {20, 94, 303, 2}},          {"eID", {118, 23, 145, 20}},
        {"ePW", {118, 47, 145, 20}},           {"ePW2", {118, 71, 145, 20}},
        {"eGo", {118, 99, 145, 20}},           {"eHP", {118, 123, 145, 20}},
        {"eEM", {118, 147, 205, 20}},          {"btck", {266, 22, 57, 25}},
        {"Bevel1", {14, 296, 443, 2}},         {"Pro_Button1", {274, 302, 90, 25}},
        {"Close_Button", {367, 302, 90, 25}},
    };
    // A control that was not found has already been reported by control(), so it is skipped and
    // the remaining places are still checked.
    for (const auto& p : places) {
        if (QWidget* w = control(p.name)) {
            EXPECT_EQ(w->geometry(), p.place) << p.name;
        }
    }
    // The same numbers under another parent would be another place on the screen, so the parents
    // are checked as well.
    for (const char* name : {"Image1", "RzLabel4", "RzPanel2"})
        EXPECT_EQ(control(name)->parentWidget(), form->ui()->S_Top_RzPanel1) << name;
    EXPECT_EQ(form->ui()->AdvGlowButton2->parentWidget(), form->ui()->RzPanel2);
    // For these three labels the position alone is compared; their sizes are left open.
    EXPECT_EQ(form->ui()->RzLabel4->pos(), QPoint(40, 10));
    EXPECT_EQ(form->ui()->Label2->pos(), QPoint(10, 22));
    EXPECT_EQ(form->ui()->Label3->pos(), QPoint(10, 40));
    EXPECT_EQ(form->ui()->PC->widget(0), form->ui()->TabSheet1);
    EXPECT_EQ(form->ui()->PC->widget(1), form->ui()->TabSheet2);
    EXPECT_EQ(form->ui()->PC->findChild<QTabBar*>()->tabRect(0).height(), 18);
}

TEST_F(MemberWindow, CaptionsTextsAndPictures) {
    // Label3 leaves four blanks before its last word, and SVDG_Label lies over that gap at the
    // same height, 40. Its 100 is the price from the settings row, so changing the fixture's price
    // changes this expectation too.
    const struct {
        const char* name;
        QString text;
    } captions[] = {
        {"RzLabel4", "신규 인터넷팩스 회원등록"},
        {"AdvGlowButton2", "닫기[F12]"},
        {"Dong_CBox", "동의합니다."},
        {"BT_Next", "다음처리"},
        {"Label2", "본 프로그램 사용요금은 선불결제방식이며, 선불 입금액에 따라 문자요금이"},
        {"Label3", "차등적용합니다. (기본팩스 건당    원)"},
        {"SVDG_Label", "100"},
        {"RzLabel7", "고객아이디"},
        {"RzLabel8", "비밀번호"},
        {"RzLabel1", "비밀번호확인"},
        {"RzLabel6", "고객(업체)명"},
        {"RzLabel2", "휴대번호"},
        {"RzLabel5", "E-Mail"},
        {"btck", "중복검사"},
        {"Pro_Button1", "작성완료"},
        {"Close_Button", "취소[F12]"},
    };
    for (const auto& c : captions) {
        // Labels, check boxes and push buttons share no base class with a text() method, but each
        // has a Qt property named text, so one loop can read them. A widget without that property
        // would read as an empty string.
        if (QObject* o = control(c.name)) {
            EXPECT_EQ(o->property("text").toString(), c.text) << c.name;
        }
    }
    EXPECT_EQ(form->ui()->PC->tabText(0), "이용약관");
    EXPECT_EQ(form->ui()->PC->tabText(1), "회원정보");
    EXPECT_EQ(form->ui()->RzGroupBox3->title(), "[Fax 서비스신청]");
    EXPECT_EQ(form->ui()->RzGroupBox1->title(), "[회원정보]");
    EXPECT_TRUE(form->ui()->RzLabel4->font().bold());
    EXPECT_EQ(form->ui()->RzLabel7->font().family(), "굴림");
    // The mask drops the vertical flags, which alignment() returns in the same value.
    EXPECT_EQ(form->ui()->SVDG_Label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

    EXPECT_EQ(form->ui()->Image1->pixmap().size(), QSize(24, 24));
    for (QPushButton* b :
         {form->ui()->AdvGlowButton2, form->ui()->BT_Next, form->ui()->Pro_Button1, form->ui()->Close_Button}) {
        EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
        EXPECT_EQ(b->iconSize(), QSize(16, 16)) << b->objectName().toStdString();
    }
    EXPECT_TRUE(form->ui()->btck->icon().isNull());

    // The terms: prepaid charging, no refund of what was used, lawful content, privacy.
    const QString terms = form->ui()->RzMemo1->toPlainText();
    EXPECT_EQ(terms, TMember_Form::kServiceTerms);
    // The comparison above would pass for whatever the constant holds. These words check the
    // constant itself, so a clause dropped from the terms is noticed.
    for (const char* topic : {"선불", "환불되지 않습니다", "법령", "개인정보"})
        EXPECT_TRUE(terms.contains(QString::fromUtf8(topic))) << topic;
    EXPECT_TRUE(form->ui()->RzMemo1->isReadOnly());
    EXPECT_EQ(form->ui()->RzMemo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_GT(form->ui()->RzMemo1->verticalScrollBar()->maximum(), 0) << "the terms are longer than the box";
}

TEST_F(MemberWindow, OpensEmptyOnTheTermsPage) {
    const Ui::TMember_Form& ui = *form->ui();
    EXPECT_EQ(ui.PC->currentWidget(), ui.TabSheet1);
    EXPECT_FALSE(ui.Dong_CBox->isChecked());
    EXPECT_FALSE(form->isProfileMode());
    for (const QLineEdit* box : {ui.eID, ui.ePW, ui.ePW2, ui.eGo, ui.eHP, ui.eEM}) {
        EXPECT_TRUE(box->text().isEmpty()) << box->objectName().toStdString();
        EXPECT_TRUE(box->isEnabled()) << box->objectName().toStdString();
        // 32767 is the default of QLineEdit. A smaller number would mean that the form cuts off
        // long input before the save sees it.
        EXPECT_EQ(box->maxLength(), 32767) << "no limit of its own: " << box->objectName().toStdString();
    }
    // btck is on the page that is not current, so isVisible() would be false here. isHidden()
    // tells whether the button itself was hidden.
    EXPECT_FALSE(ui.btck->isHidden());
    EXPECT_EQ(ui.ePW->echoMode(), QLineEdit::Password);
    EXPECT_EQ(ui.ePW2->echoMode(), QLineEdit::Password);
    ui.ePW->setText("a'b c");
    // Five characters, the quote and the blank included, give five masks. The mask character comes
    // from the style, so this also pins the asterisk.
    EXPECT_EQ(ui.ePW->displayText(), "*****");
    EXPECT_EQ(QApplication::focusWidget(), ui.Dong_CBox);
}

// The basic fax price of the settings row, in general form, right-aligned in the blank of line 2.
TEST_F(MemberWindow, BasicFaxPriceComesFromTheSettingsRow) {
    const struct {
        const char* value;
        QString shown;
    } cases[] = {{"100", "100"}, {"12.5", "12.5"}, {"80", "80"}, {"1500", "1500"}, {"NULL", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The value is pasted into the assignment as SQL text, which is why NULL works as a case:
        // it becomes M_GIBON_FAX_DANGA = NULL, and the label is then expected to be empty.
        setSettingsRow(std::string("M_GIBON_FAX_DANGA = ") + c.value);
        loadSettings();
        // The order matters: write the row, load it, then open a window. The fixture's form was
        // opened before the change and is not looked at.
        const auto shown = openForm();
        const QLabel& price = *shown->ui()->SVDG_Label;
        EXPECT_EQ(price.text(), c.shown);
        // QRect::right() is left + width - 1, so the designed label at 196 with width 18 ends at
        // 213. With that end fixed, a longer price such as 1500 can gain room only to the left.
        EXPECT_EQ(price.geometry().right(), 213) << "the right end of the blank";
        EXPECT_GE(price.width(), price.fontMetrics().horizontalAdvance(price.text()));
    }
}

TEST_F(MemberWindow, TabOrderOnEachPage) {
    const Ui::TMember_Form& ui = *form->ui();
    ui.Dong_CBox->setChecked(true);
    const struct {
        QWidget* page;
        // Each list ends with the control it began with, which proves that the chain closes. On
        // the second page the two buttons below the boxes come before eID, and on the first page
        // Tab leaves RzMemo1 instead of staying in the text.
        QStringList order;
    } pages[] = {
        {ui.TabSheet1, {"AdvGlowButton2", "PC", "Dong_CBox", "BT_Next", "RzMemo1", "AdvGlowButton2"}},
        {ui.TabSheet2,
         {"AdvGlowButton2", "PC", "Pro_Button1", "Close_Button", "eID", "btck", "ePW", "ePW2", "eGo", "eHP", "eEM",
          "AdvGlowButton2"}},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page->objectName().toStdString());
        ui.PC->setCurrentWidget(p.page);
        // The walk needs a fixed starting point, and this button lies outside the pages, so it can
        // take the focus whichever page is current.
        ui.AdvGlowButton2->setFocus(Qt::TabFocusReason);
        QStringList walked;
        for (int step = 0; step < p.order.size(); ++step) {
            // The name is noted before Tab is pressed, so the starting control is the first entry.
            // The Tab after the last entry has no effect on the result.
            walked << controlName(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_EQ(walked, p.order);
    }
}

TEST_F(MemberWindow, EnterInTheSixBoxesMovesOnAsTabDoes) {
    const Ui::TMember_Form& ui = *form->ui();
    ui.PC->setCurrentWidget(ui.TabSheet2);
    // The targets follow the tab order of the second page: eID goes to btck, not straight to ePW,
    // and eEM wraps round to AdvGlowButton2.
    const struct {
        QLineEdit* box;
        QWidget* next;
    } moves[] = {{ui.eID, ui.btck}, {ui.ePW, ui.ePW2}, {ui.ePW2, ui.eGo},
                 {ui.eGo, ui.eHP},  {ui.eHP, ui.eEM},  {ui.eEM, ui.AdvGlowButton2}};
    for (const auto& m : moves) {
        // Qt reports the main Enter key as Key_Return and the keypad one as Key_Enter; a handler
        // that tests for one would miss the other.
        for (const Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(m.box->objectName().toStdString() + (enter == Qt::Key_Enter ? " keypad" : ""));
            m.box->setFocus();
            m.box->setText("x");
            QTest::keyClick(m.box, enter);
            EXPECT_EQ(QApplication::focusWidget(), m.next);
            EXPECT_EQ(m.box->text(), "x");
        }
    }
    // Elsewhere Enter is the control's own: the terms box keeps the focus.
    ui.PC->setCurrentWidget(ui.TabSheet1);
    ui.RzMemo1->setFocus();
    QTest::keyClick(ui.RzMemo1, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), ui.RzMemo1);
    EXPECT_TRUE(form->isVisible());
}

// Sees whether a key reached a control.
class KeySpy final : public QObject {
public:
    int f12 = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The type is tested before the cast, because other events are not QKeyEvents. A
        // ShortcutOverride, which Qt may offer to a control first, has a type of its own and is
        // not counted.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F12)
            ++f12;
        // Returning false passes the event on, so the spy watches without changing what the
        // control does.
        return false;
    }
};

TEST_F(MemberWindow, PlainF12ClosesFromAnyControlAndIsUsedUp) {
    // The list is built from the window passed in, since the pointers of one window are of no use
    // for another. The page goes with each control because it must be current before the control
    // can take the focus.
    const auto controls = [](const Ui::TMember_Form& ui) -> std::vector<std::pair<QWidget*, QWidget*>> {
        return {{ui.TabSheet1, ui.Dong_CBox}, {ui.TabSheet1, ui.RzMemo1}, {ui.TabSheet1, ui.BT_Next},
                {ui.TabSheet2, ui.eID},       {ui.TabSheet2, ui.ePW2},    {ui.TabSheet2, ui.eEM},
                {ui.TabSheet2, ui.btck},      {ui.TabSheet2, ui.PC},      {ui.TabSheet2, ui.AdvGlowButton2}};
    };
    const std::size_t count = controls(*form->ui()).size();
    for (std::size_t i = 0; i < count; ++i) {
        // F12 closes the window, so each control needs a fresh one.
        const auto shown = openForm();
        const auto [page, control] = controls(*shown->ui())[i];
        SCOPED_TRACE(control->objectName().toStdString());
        shown->ui()->PC->setCurrentWidget(page);
        control->setFocus();
        // Declared after the window, so it is destroyed first; the QObject destructor then takes
        // it off the control's filter list.
        KeySpy spy;
        control->installEventFilter(&spy);
        QTest::keyClick(control, Qt::Key_F12);
        EXPECT_FALSE(shown->isVisible());
        // An event filter sees an event before its widget does, so a count of zero means that the
        // key was used up before it was delivered to the control.
        EXPECT_EQ(spy.f12, 0) << "the control saw the key";
    }
}

TEST_F(MemberWindow, F12WithAModifierAndEscapeDoNothing) {
    const Ui::TMember_Form& ui = *form->ui();
    ui.PC->setCurrentWidget(ui.TabSheet2);
    // The casts give both pointers one type; a braced list of a QLineEdit* and a QPushButton* has
    // no common type for the loop.
    for (QWidget* control : {static_cast<QWidget*>(ui.eID), static_cast<QWidget*>(ui.Pro_Button1)}) {
        for (const Qt::KeyboardModifier modifier : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
            SCOPED_TRACE(control->objectName().toStdString() + " " + std::to_string(modifier));
            control->setFocus();
            QTest::keyClick(control, Qt::Key_F12, modifier);
            EXPECT_TRUE(form->isVisible());
            EXPECT_EQ(QApplication::focusWidget(), control);
        }
    }
    // Escape closes a Qt dialog by default, so this guards against that default coming back.
    QTest::keyClick(ui.eID, Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(boxes().empty());
}

// The shared style sheet reaches this window: colours read back from the rendered widgets.
TEST_F(MemberWindow, LookOfStripsFramesAndCells) {
    Ui::TMember_Form& ui = *form->ui();
    ui.PC->setCurrentWidget(ui.TabSheet2);
    // The focus has to be set before the grabs, because the last case expects the focused button's
    // colours.
    ui.Pro_Button1->setFocus();
    QApplication::processEvents();
    // Points are in the widget's own coordinates, as each widget is grabbed by itself. Flat
    // colours must match exactly, while gradients get 8 or 14 per channel. In the header, 33 high,
    // row 0 is the frame and rows 1 and 31 are the first and last inside it.
    const struct {
        const char* what;
        QWidget* widget;
        QPoint at;
        QColor expected;
        int tolerance;
    } cases[] = {
        {"window background", form.get(), {5, 38}, QColor(Qt::white), 0},
        {"header frame", ui.S_Top_RzPanel1, {200, 0}, QColor("#AFD2FF"), 0},
        {"header top", ui.S_Top_RzPanel1, {200, 1}, QColor(Qt::white), 8},
        {"header bottom", ui.S_Top_RzPanel1, {200, 31}, QColor("#9BB9E0"), 8},
        {"footer top left", ui.Bottom_RzPanel, {1, 1}, QColor("#E8EEF9"), 8},
        {"footer bottom right", ui.Bottom_RzPanel, {502, 19}, QColor("#9BB9E0"), 8},
        {"page control frame", ui.PC, {0, 200}, QColor("#8AA5DD"), 0},
        {"caption cell", ui.RzLabel7, {2, 2}, QColor("#DCE4F5"), 0},
        {"caption cell frame", ui.RzLabel7, {0, 10}, QColor("#8AA5DD"), 0},
        {"edit box frame", ui.eGo, {0, 10}, QColor("#8AA5DD"), 0},
        {"group box frame", ui.RzGroupBox1, {0, 100}, QColor("#8AA5DD"), 0},
        {"button upper band", ui.btck, {28, 2}, QColor(Qt::white), 14},
        {"focused button in hover colours", ui.Pro_Button1, {45, 22}, QColor("#FFE9A4"), 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The grabbed image is in device pixels, so these points fit as they stand at a device
        // pixel ratio of 1.
        const QColor got = c.widget->grab().toImage().pixelColor(c.at);
        EXPECT_LE(colourDistance(got, c.expected), c.tolerance)
            << got.name().toStdString() << " instead of " << c.expected.name().toStdString();
    }
    ui.eGo->setFocus();
    // Point 3,3 lies inside the frame, and the box is empty, so the background is what gets read.
    EXPECT_LE(colourDistance(ui.eGo->grab().toImage().pixelColor(3, 3), QColor("#FDFAC6")), 0) << "focused box";
    ui.eID->setEnabled(false);
    EXPECT_LE(colourDistance(ui.eID->grab().toImage().pixelColor(3, 3), QColor(Qt::white)), 0) << "disabled box";
}

} // namespace
} // namespace membertest

namespace membertest {
namespace {

// The colours of a button's two bands near its right end, away from its picture and text.
std::vector<QColor> bandColours(QWidget& button) {
    const QImage image = button.grab().toImage();
    // Four pixels from the right edge: column 86 for a button 90 wide. Rows 3 and 11 fall in the
    // upper band, 14 and 21 in the lower, so both ends of each gradient are sampled.
    const int x = image.width() - 4;
    return {image.pixelColor(x, 3), image.pixelColor(x, 11), image.pixelColor(x, 14), image.pixelColor(x, 21)};
}

// A button reached with Tab is drawn in the hover colours, in this window as on the main window:
// no focus frame tints it toward the highlight colour.
TEST_F(MemberWindow, AButtonReachedWithTabShowsTheHoverColoursAsOnTheMainWindow) {
    // Hover colours of the upper band (#FFFDEB to #FFECAC) and the lower band (#FFDA59 to #FFE9A4).
    const std::vector<QColor> hover{QColor("#FFF9DB"), QColor("#FFEDB1"), QColor("#FFDC65"), QColor("#FFE591")};
    Ui::TMember_Form& ui = *form->ui();
    ui.PC->setCurrentWidget(ui.TabSheet2);
    ui.Pro_Button1->setFocus();
    // The button must be reached by a real key press. Qt notes that the focus moved by keyboard,
    // and styles may draw their focus frame only then; setFocus() alone could hide the tint this
    // test looks for.
    QTest::keyClick(ui.Pro_Button1, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), ui.Close_Button);
    const std::vector<QColor> member = bandColours(*ui.Close_Button);
    // The colours are already copied, so the window can go; with it gone it cannot compete with
    // the main window for activation.
    form.reset();

    const std::unique_ptr<TMain_Form> main = makeForm();
    main->show();
    main->activateWindow();
    // Focus and Tab need an active window, and activation arrives asynchronously, so the test
    // waits for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    main->ui()->btPreview->setFocus(); // the control before the send button
    QTest::keyClick(main->ui()->btPreview, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), main->ui()->btSend);
    const std::vector<QColor> onMain = bandColours(*main->ui()->btSend);

    for (std::size_t i = 0; i < hover.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(colourDistance(member[i], onMain[i]), 2)
            << member[i].name().toStdString() << " here, " << onMain[i].name().toStdString() << " on the main window";
        // The expected colours are points on the gradients. Row 3 is a quarter of the way down the
        // upper band: green falls from FD toward EC and reaches F9, blue from EB toward AC and
        // reaches DB, hence #FFF9DB. The allowance of 8 is wider than the 2 between the windows,
        // which should be drawn alike.
        EXPECT_LE(colourDistance(member[i], hover[i]), 8) << member[i].name().toStdString();
    }
}

} // namespace
} // namespace membertest
