// Enter on the focused push button, in the program's application object: a plain window's button
// (which Qt leaves to Space), a dialog's button that is not its default, a real message box with
// its own event loop; what Enter does elsewhere stays as it was.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

struct EnterKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

const EnterKey kEnterKeys[] = {
    {"Enter", Qt::Key_Return, Qt::NoModifier},
    {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
};

// A window with a line edit and two buttons, shown and active: keys reach only the active window.
template <class Window>
struct Panel {
    Panel() {
        auto* layout = new QVBoxLayout(&window);
        for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(first), static_cast<QWidget*>(second)})
            layout->addWidget(w);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    Window window;
    QLineEdit* edit = new QLineEdit(&window);
    QPushButton* first = new QPushButton(QStringLiteral("첫째"), &window);
    QPushButton* second = new QPushButton(QStringLiteral("둘째"), &window);
    QSignalSpy firstClicks{first, &QPushButton::clicked};
    QSignalSpy secondClicks{second, &QPushButton::clicked};
};

TEST(EnterPressesFocusedButton, InAPlainWindowEnterPressesTheFocusedButtonOnce) {
    Panel<QWidget> p;
    for (const EnterKey& e : kEnterKeys) {
        SCOPED_TRACE(e.name);
        p.firstClicks.clear();
        p.secondClicks.clear();
        p.second->setFocus();

        QTest::keyClick(p.second, e.key, e.modifiers);

        EXPECT_EQ(p.secondClicks.size(), 1);
        EXPECT_EQ(p.firstClicks.size(), 0);
    }
}

TEST(EnterPressesFocusedButton, AHeldEnterPressesOnceAndEnterWithShiftCtrlOrAltPressesNothing) {
    Panel<QWidget> p;
    p.first->setFocus();
    QTest::keyPress(p.first, Qt::Key_Return);
    for (int repeat = 0; repeat < 3; ++repeat) {
        QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(p.first, &again);
    }
    QTest::keyRelease(p.first, Qt::Key_Return);
    EXPECT_EQ(p.firstClicks.size(), 1);

    for (const Qt::KeyboardModifier held : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
        QTest::keyClick(p.first, Qt::Key_Return, held);
        QTest::keyClick(p.first, Qt::Key_Enter, held | Qt::KeypadModifier);
    }
    EXPECT_EQ(p.firstClicks.size(), 1);
}

TEST(EnterPressesFocusedButton, EnterInALineEditStaysTheLineEdits) {
    Panel<QWidget> p;
    QSignalSpy returns(p.edit, &QLineEdit::returnPressed);
    p.edit->setFocus();
    for (const EnterKey& e : kEnterKeys)
        QTest::keyClick(p.edit, e.key, e.modifiers);
    EXPECT_EQ(returns.size(), 2);
    EXPECT_EQ(p.firstClicks.size() + p.secondClicks.size(), 0);
    EXPECT_EQ(QApplication::focusWidget(), p.edit);
}

TEST(EnterPressesFocusedButton, InADialogTheFocusedButtonIsPressedNotTheDefault) {
    // With autoDefault on (Qt's dialogs) and off (the registration window, whose buttons are no
    // default button): the focused one is pressed either way, and only it.
    for (const bool autoDefault : {true, false}) {
        for (const EnterKey& e : kEnterKeys) {
            SCOPED_TRACE(std::string(e.name) + (autoDefault ? ", autoDefault" : ", no autoDefault"));
            Panel<QDialog> p;
            for (QPushButton* b : {p.first, p.second})
                b->setAutoDefault(autoDefault);
            p.first->setDefault(true);
            p.second->setFocus();

            QTest::keyClick(p.second, e.key, e.modifiers);

            EXPECT_EQ(p.secondClicks.size(), 1);
            EXPECT_EQ(p.firstClicks.size(), 0);
        }
    }
}

TEST(EnterPressesFocusedButton, InARealMessageBoxEnterAnswersWithTheFocusedButton) {
    for (const EnterKey& e : kEnterKeys) {
        SCOPED_TRACE(e.name);
        QMessageBox box(QMessageBox::Question, QStringLiteral("확인"), QStringLiteral("보낼까요?"),
                        QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        bool pressed = false;
        // At the first turn of the box's own event loop, as a member at the keyboard would.
        QTimer::singleShot(0, &box, [&] {
            QAbstractButton* no = box.button(QMessageBox::No);
            no->setFocus();
            QTest::keyClick(no, e.key, e.modifiers);
            pressed = true;
        });
        // A box left open would hang the test: it is closed after a while, as No would not be.
        QTimer::singleShot(10000, &box, [&box] { box.done(QMessageBox::Cancel); });

        EXPECT_EQ(box.exec(), QMessageBox::No);
        EXPECT_TRUE(pressed);
    }
}

} // namespace
