/*
 * Prepares the counter and price rows, reads members back through m_db and drives the registration
 * window. A window from openForm() reports its saves into m_savedLogins. A modal run goes through
 * runModal(), where an event filter on the application notices each box and the window as they are
 * shown, and zero-delay timers then click the box or run the test's script inside the event loop
 * that is open at that time. The settings row has to be written before loadSettings() opens SVQ1
 * on it.
 */
#include "tests/member/MemberFixture.h"

#include "data/DB_Utils.h"
#include "tests/send/SendData.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <variant>

namespace platform {
// The icon is not printed, so two boxes that differ only in their icon look alike in a failure
// message.
void PrintTo(const RecordingDialogs::Box& b, std::ostream* os) {
    *os << '{' << b.caption.toStdString() << " | " << b.text.toStdString() << '}';
}
} // namespace platform

namespace membertest {

namespace {

// Warning and Question boxes end up as None too, together with boxes that have no icon.
platform::BoxIcon iconOf(const QMessageBox& box) {
    switch (box.icon()) {
    case QMessageBox::Information:
        return platform::BoxIcon::Information;
    case QMessageBox::Critical:
        return platform::BoxIcon::Error;
    default:
        return platform::BoxIcon::None;
    }
}

// Answers every message box with its first button as soon as it is shown, and records it.
class BoxAnswerer final : public QObject {
public:
    // A filter on the application object sees the events of all widgets, so boxes and windows
    // created later need no hook of their own.
    BoxAnswerer() { qApp->installEventFilter(this); }
    ~BoxAnswerer() override { qApp->removeEventFilter(this); }

    std::function<void(TMember_Form&)> onMemberFormShown;
    std::vector<Box> boxes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show)
            return false;
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            boxes.push_back({box->windowTitle(), box->text(), iconOf(*box)});
            QPointer<QMessageBox> shown(box);
            QPointer<QWidget> under(box->parentWidget() ? box->parentWidget()->window() : nullptr);
            // The click waits for a zero timer so that it runs in the loop exec() starts after
            // showing the box, not in the middle of the show. The guarded pointers turn null if
            // the box or the window under it is destroyed first.
            QTimer::singleShot(0, box, [shown, under] {
                if (shown && !shown->buttons().isEmpty())
                    shown->buttons().first()->click();
                // As a window manager does: the window under the box becomes active again.
                if (under)
                    under->activateWindow();
            });
        } else if (auto* form = qobject_cast<TMember_Form*>(watched); form && onMemberFormShown) {
            QPointer<TMember_Form> shown(form);
            // Taken out before it runs, so the script works once even if the window is shown
            // again.
            auto script = std::exchange(onMemberFormShown, nullptr);
            QTimer::singleShot(0, form, [shown, script] {
                // Keys and focus work in the active window only. (A dialog's window counts as active
                // while its parent is, so qWaitForWindowActive would not wait.)
                if (shown && waitUntilActive(*shown))
                    script(*shown);
            });
        }
        // The event is only watched; returning true would keep it from the widget.
        return false;
    }
};

} // namespace

MemberFixture::MemberFixture() {
    m_db.runScript("INSERT INTO MAXTABLEDB VALUES ('GOGAEK', 1)");
    // These figures must match kStartingBalance, kSmsPrice and kFaxPrice, which the tests
    // calculate with.
    setSettingsRow("M_SEVICE_SMS_PAY = 3000, M_GIBON_SMS_DANGA = 20, M_GIBON_FAX_DANGA = 100");
    loadSettings();
}

void MemberFixture::loadSettings() {
    OpenTable(m_window.dm1.SVQ1, QStringLiteral("SYSDB"), QStringLiteral("M_MM_ID"), QStringLiteral("*"), QString(),
              QString(), 1);
    // ASSERT_TRUE leaves only this function, which must therefore return void; the constructor
    // carries on after a failure.
    ASSERT_TRUE(m_window.dm1.SVQ1.isOpen());
}

void MemberFixture::setSettingsRow(const std::string& assignments) {
    // There is no WHERE, so the change reaches every row of SYSDB, and assignments goes in as raw
    // SQL.
    m_db.runScript("UPDATE SYSDB SET " + assignments);
}

std::unique_ptr<TMember_Form> MemberFixture::openForm() {
    // The save callback captures this, so the form must not outlive the fixture.
    auto form = std::make_unique<TMember_Form>(
        MemberFormContext{m_window.dm1, [this](const QString& id, const QString& password) {
                              m_savedLogins.emplace_back(id, password);
                          }});
    form->show();
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    return form;
}

void MemberFixture::fill(TMember_Form& form, const MemberData& data) {
    Ui::TMember_Form& ui = *form.ui();
    ui.eID->setText(data.id);
    ui.ePW->setText(data.password);
    ui.ePW2->setText(data.confirmation);
    ui.eGo->setText(data.name);
    ui.eHP->setText(data.mobile);
    ui.eEM->setText(data.email);
}

std::vector<MemberRow> MemberFixture::memberRows(const QString& id) const {
    // The column order is the index order used below. The date is fetched as a yes/no number in
    // column 9, since the tests ask only whether it was set.
    const protocol::ResultSet rs =
        m_db.query("SELECT G_COUNT, G_ID, G_PASS, G_NAME, G_HDP, G_EMAIL, G_PAY, G_SMS_DANGA, G_FAX_DANGA, "
                   "G_DATE IS NOT NULL FROM GOGAEK WHERE G_ID = $1 ORDER BY G_COUNT",
                   {testsupport::textParam(id.toStdString())});
    std::vector<MemberRow> rows;
    for (std::size_t r = 0; r < rs.rowCount(); ++r) {
        rows.push_back({sendtest::numberOf(rs.value(r, 0)), sendtest::textOf(rs.value(r, 1)),
                        sendtest::textOf(rs.value(r, 2)), sendtest::textOf(rs.value(r, 3)),
                        sendtest::textOf(rs.value(r, 4)), sendtest::textOf(rs.value(r, 5)),
                        sendtest::numberOf(rs.value(r, 6)), sendtest::numberOf(rs.value(r, 7)),
                        sendtest::numberOf(rs.value(r, 8)), sendtest::numberOf(rs.value(r, 9)) != 0});
    }
    return rows;
}

bool MemberFixture::storedPasswordIs(const QString& id, const QString& password) const {
    const std::vector<MemberRow> rows = memberRows(id);
    // A missing or doubled ID gives false before rows[0] is touched.
    return rows.size() == 1 &&
           testsupport::storedPasswordMatches(id.toStdString(), password.toStdString(), rows[0].storedPassword);
}

int MemberFixture::memberCount() const {
    return static_cast<int>(sendtest::numberOf(m_db.query("SELECT count(*) FROM GOGAEK").value(0, 0)));
}

double MemberFixture::counter() const {
    const protocol::ResultSet rs = m_db.query("SELECT MAX_COUNT FROM MAXTABLEDB WHERE TABLE_NAME = 'GOGAEK'");
    // -1 tells a missing counter row from a counter that stands at 0.
    return rs.rowCount() ? sendtest::numberOf(rs.value(0, 0)) : -1;
}

bool waitUntilActive(QWidget& window) {
    // A dialog's window counts as active while its parent is, so qWaitForWindowActive would not wait.
    return QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; });
}

ModalOutcome runModal(const std::function<void()>& open, const std::function<void(TMember_Form&)>& script) {
    using namespace std::chrono_literals;
    ModalOutcome outcome;
    // Real boxes for this run, then whatever the test had installed.
    platform::Dialogs* installed = &platform::dialogs();
    platform::setDialogs(nullptr);
    BoxAnswerer answerer;
    // Called only once the window is active, so opened also stays false for a window that was
    // shown but never became active.
    answerer.onMemberFormShown = [&](TMember_Form& form) {
        outcome.opened = true;
        script(form);
    };
    // Against a window that never closes: close it after a long wait, and fail.
    QTimer guard;
    guard.setSingleShot(true);
    // open() blocks in the modal loop, and this timer fires inside that loop. The test learns of
    // it through closedByItself, which it has to check.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        outcome.closedByItself = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TMember_Form*>(w) && w->isVisible())
                w->close();
    });
    guard.start(30s);
    // Returns only when the modal window has closed, so the answerer, the script and the guard are
    // all in place before it.
    open();
    guard.stop();
    platform::setDialogs(installed);
    outcome.boxes = answerer.boxes;
    return outcome;
}

} // namespace membertest
