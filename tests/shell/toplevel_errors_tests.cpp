#include "platform/dialogs/Dialogs.h"
#include "platform/remotequery/QueryError.h"
#include "shell/ClientSettings.h"
#include "shell/ShellError.h"
#include "shell/TopLevelErrors.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using platform::BoxIcon;
using platform::RecordingDialogs;

using remotequery::QueryError;

// Expected whenever the thrown thing has no text fit for the member: the int, the empty what() and
// the English what() in the table all end here.
const QString kUnexpected = QStringLiteral("프로그램에 예기치 않은 오류가 생겨 이 작업을 마치지 못했습니다. 프로그램을 "
                                           "다시 실행하시고, 계속되면 고객지원센터에 문의하시기 바랍니다.");

// Boxes are compared whole, so a wrong caption or icon fails a test just as a wrong text does.
RecordingDialogs::Box report(const QString& text) {
    return {shell::applicationTitle(), text, BoxIcon::Error};
}

TEST(TopLevelErrors, AnEscapingErrorEndsTheHandlerAndIsReported) {
    const struct {
        const char* name;
        std::function<void()> thrower;
        QString text;
    } cases[] = {
        {"query error: the member's text, not the detail",
         [] {
             throw QueryError(QueryError::Kind::Refused, QStringLiteral("SYSDB 테이블을 읽을 수 없습니다"),
                              QStringLiteral("code 3: not allowed"));
         },
         QStringLiteral("SYSDB 테이블을 읽을 수 없습니다")},
        {"shell error in Korean", [] { throw shell::ShellError(QStringLiteral("페이지 수가 없습니다")); },
         QStringLiteral("페이지 수가 없습니다")},
        {"not a std::exception", [] { throw 42; }, kUnexpected},
        {"empty text", [] { throw std::runtime_error(""); }, kUnexpected},
        // A library's or a programming fault's English never reaches the member.
        {"English text", [] { throw std::invalid_argument("vector::_M_range_check: __n >= this->size()"); },
         kUnexpected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the count of 1 below can't include a box from an earlier
        // case.
        platform::ScopedRecordingDialogs dialogs;
        bool ranToTheEnd = false;
        EXPECT_FALSE(shell::runHandler([&] {
            c.thrower();
            ranToTheEnd = true;
        }));
        EXPECT_FALSE(ranToTheEnd);
        // ASSERT rather than EXPECT, because the next line indexes box 0 and must not run on an
        // empty list.
        ASSERT_EQ(dialogs.recorder.boxes.size(), 1u);
        EXPECT_EQ(dialogs.recorder.boxes[0], report(c.text));

        // The program goes on: the next handler runs normally.
        bool next = false;
        EXPECT_TRUE(shell::runHandler([&] { next = true; }));
        EXPECT_TRUE(next);
        // Still 1: a handler that succeeds returns true and adds no box.
        EXPECT_EQ(dialogs.recorder.boxes.size(), 1u);
    }
}

// An object whose event handling fails, as a handler connected to a Qt event would.
class FailingReceiver : public QObject {
public:
    bool event(QEvent* e) override {
        // Only QEvent::User throws; other events keep QObject's normal handling.
        if (e->type() == QEvent::User)
            throw QueryError(QueryError::Kind::Usage, QStringLiteral("이벤트 처리 중 오류"),
                             QStringLiteral("failed in an event handler"));
        return QObject::event(e);
    }
};

TEST(TopLevelErrors, ApplicationReportsErrorsEscapingQtEvents) {
    ASSERT_NE(dynamic_cast<shell::FaxApplication*>(QCoreApplication::instance()), nullptr);
    platform::ScopedRecordingDialogs dialogs;

    FailingReceiver receiver;
    QEvent direct(QEvent::User);
    // The throw must not reach this caller: sendEvent returns false, as for an event nobody
    // handled.
    EXPECT_FALSE(QCoreApplication::sendEvent(&receiver, &direct));

    // A posted event, delivered by a running event loop that goes on afterwards.
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QEventLoop loop;
    // Runs once the loop is turning. It posts another failing event and leaves through a second
    // zero timer, so the loop gets a further turn to deliver that event before it quits.
    QTimer::singleShot(0, &loop, [&] {
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    loop.exec();

    // One event sent directly, one posted before the loop and one posted from inside it.
    ASSERT_EQ(dialogs.recorder.boxes.size(), 3u);
    for (const auto& box : dialogs.recorder.boxes)
        EXPECT_EQ(box, report(QStringLiteral("이벤트 처리 중 오류")));
}

} // namespace

// The title is the boxes' caption but not Qt's display name, which the window systems would
// append to the main window's own caption.
TEST(TopLevelErrors, ApplicationTitleCaptionsBoxesOnly) {
    platform::ScopedRecordingDialogs dialogs;
    platform::plainBox(QStringLiteral("text"));
    ASSERT_EQ(dialogs.recorder.boxes.size(), 1u);
    EXPECT_EQ(dialogs.recorder.boxes[0].caption, shell::applicationTitle());
    EXPECT_NE(QGuiApplication::applicationDisplayName(), shell::applicationTitle());
}
