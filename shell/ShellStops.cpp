/*
 * Tells the member why the program stops, then records the wish to end in the caller's
 * TerminationRequest. The box call always comes before request(), and each function returns
 * normally afterwards.
 */
#include "shell/ShellStops.h"

#include "platform/dialogs/Dialogs.h"
#include "shell/Termination.h"

namespace shell {

void stopForServiceGate(const QString& operatorMessage, TerminationRequest& termination) {
    platform::plainBox(operatorMessage);
    termination.request();
}

void stopForBindFailure(TerminationRequest& termination) {
    platform::infoBox(QStringLiteral("서버에러"),
                      QStringLiteral("서버에 문제가 있습니다.. Tavrel사에 문의 하시기바랍니다.."));
    termination.request();
}

void stopForConnectionLoss(TerminationRequest& termination,
                           const std::optional<remotequery::Session::TransportFailure>& failure) {
    using Cause = remotequery::Session::TransportFailure::Cause;
    // Without a failure, the default argument, the general text is shown, so presence is tested
    // before the cause is read. Only a foreign server key brings its own message.
    if (failure && failure->cause == Cause::ForeignServerKey)
        platform::plainBox(failure->message);
    else
        platform::plainBox(QStringLiteral("[서버 접속불가] 자료 서버에 접근할수 없습니다.. 프로그램을 다시 "
                                          "실행하시기바랍니다...."));
    termination.request();
}

} // namespace shell
