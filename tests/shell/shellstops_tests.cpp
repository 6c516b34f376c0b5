#include "platform/dialogs/Dialogs.h"
#include "shell/ClientSettings.h"
#include "shell/ShellStops.h"
#include "shell/Termination.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using platform::BoxIcon;
using platform::RecordingDialogs;

TEST(ShellStops, EachShowsItsBoxThenRequestsTermination) {
    const QString title = shell::applicationTitle();
    const struct {
        const char* name;
        // std::function gives the lambdas, each of a different type, one common type for the
        // table.
        std::function<void(shell::TerminationRequest&)> stop;
        RecordingDialogs::Box box;
    } cases[] = {
        {"service gate",
         [](auto& t) { shell::stopForServiceGate(QStringLiteral("점검 중입니다"), t); },
         {title, QStringLiteral("점검 중입니다"), BoxIcon::None}},
        {"service gate, empty message",
         [](auto& t) { shell::stopForServiceGate(QString(), t); },
         {title, QString(), BoxIcon::None}},
        {"bind failure",
         [](auto& t) { shell::stopForBindFailure(t); },
         {QStringLiteral("서버에러"), QStringLiteral("서버에 문제가 있습니다.. Tavrel사에 문의 하시기바랍니다.."),
          BoxIcon::Information}},
        {"connection lost",
         [](auto& t) { shell::stopForConnectionLoss(t); },
         {title,
          QStringLiteral("[서버 접속불가] 자료 서버에 접근할수 없습니다.. 프로그램을 다시 실행하시기바랍니다...."),
          BoxIcon::None}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so the count of boxes starts at zero.
        platform::ScopedRecordingDialogs dialogs;
        shell::TerminationRequest termination;
        // Called twice on purpose: a request that is already made must not suppress the second
        // box.
        c.stop(termination);
        c.stop(termination);
        EXPECT_TRUE(termination.isRequested());
        ASSERT_EQ(dialogs.recorder.boxes.size(), 2u) << "a second stop still shows its box";
        EXPECT_EQ(dialogs.recorder.boxes[0], c.box);
        EXPECT_EQ(dialogs.recorder.boxes[1], c.box);
    }
}

} // namespace
