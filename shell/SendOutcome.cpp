/*
 * Turns the outcome of a send into the process's exit status, and writes one line to the given
 * stream when a command-line fax was not sent and charged.
 */
#include "shell/SendOutcome.h"

namespace shell {

namespace {

// One line: a reason spread over several lines would read as several reasons.
QString oneLine(QString text) {
    // The pair goes first, so that CR LF becomes one blank and not two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.trimmed();
}

} // namespace

int commandLineExitStatus(const CommandLine& commandLine, const SendOutcome& outcome, const QString& creationError,
                          std::FILE* errors) {
    if (!commandLine.isSending() || outcome.stage == SendOutcome::Stage::Sent)
        return kExitSent;
    // creationError counts only when the send left no reason of its own.
    const QString reason = oneLine(outcome.reason.isEmpty() ? creationError : outcome.reason);
    if (outcome.stage == SendOutcome::Stage::AcceptedNotCharged) {
        std::fprintf(errors, "faxclient: %s\n",
                     qUtf8Printable(QStringLiteral("팩스는 보냈으나 요금과 전송내역이 기록되지 않았습니다: ") +
                                    (reason.isEmpty() ? QStringLiteral("자료 서버 오류") : reason)));
        // A status of its own tells the caller that the fax is already out, so sending again would
        // deliver it twice.
        return kExitNotRecorded;
    }
    const QString line = reason.isEmpty() ? QStringLiteral("팩스를 보내지 않았습니다.")
                                          : QStringLiteral("팩스를 보내지 않았습니다: ") + reason;
    std::fprintf(errors, "faxclient: %s\n", qUtf8Printable(line));
    return kExitNothingSent;
}

} // namespace shell
