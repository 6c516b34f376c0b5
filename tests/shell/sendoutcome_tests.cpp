/*
 * Checks the exit status and the error line that commandLineExitStatus derives from the arguments,
 * the outcome of the send and the error text of the creation steps. Each row goes through exitOf,
 * which lends the function a temporary file as its error stream and reads back what was written. A
 * run that was not sending, or one that sent and charged, gives 0 and writes nothing; a fax not
 * sent gives 1, and one sent but not charged gives 2.
 */
#include "shell/SendOutcome.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace {

using shell::SendOutcome;
using Stage = shell::SendOutcome::Stage;

// Lets unique_ptr close the stream on every way out of exitOf; a file from tmpfile() is deleted
// with it.
struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The exit status and what reached the error stream.
std::pair<int, QString> exitOf(const QStringList& arguments, const SendOutcome& outcome, const QString& creationError) {
    const std::unique_ptr<std::FILE, Closer> errors(std::tmpfile());
    const int status =
        shell::commandLineExitStatus(shell::CommandLine(arguments), outcome, creationError, errors.get());
    // Goes back to the start, and is also required by C between writing to a stream and reading
    // from it.
    std::rewind(errors.get());
    QByteArray written(4096, '\0');
    // Cut to the bytes really read; otherwise the zero bytes filling the rest would be part of the
    // compared text.
    written.resize(static_cast<qsizetype>(std::fread(written.data(), 1, 4096, errors.get())));
    return {status, QString::fromUtf8(written)};
}

TEST(SendOutcome, ExitStatusAndReasonLineOfEveryEnding) {
    const QStringList send{"02-123-4567", "a.gif", "2"};
    // For a fax not sent, the send's own reason comes first, then the creation error, and with
    // neither the line ends without one. Line breaks inside a reason become a single blank and one
    // at its end is dropped, so each report is exactly one line.
    const struct {
        const char* name;
        QStringList arguments;
        SendOutcome outcome;
        QString creationError;
        int status;
        QString line;
    } cases[] = {
        {"interactive, nothing sent", {}, {}, {}, 0, {}},
        {"a switch, an error at creation", {"/afterupgrade"}, {}, "오류", 0, {}},
        {"sent and charged", send, {Stage::Sent, {}}, {}, 0, {}},
        {"refused, with the box's text",
         send,
         {Stage::NotSent, "잔액이 부족합니다.."},
         {},
         1,
         "faxclient: 팩스를 보내지 않았습니다: 잔액이 부족합니다..\n"},
        {"never attempted: the error that ended the creation steps",
         send,
         {},
         "페이지 수는 1 이상이어야 합니다: 0",
         1,
         "faxclient: 팩스를 보내지 않았습니다: 페이지 수는 1 이상이어야 합니다: 0\n"},
        {"the send's own reason comes before an error",
         send,
         {Stage::NotSent, "회원정보가 없습니다."},
         "다른 오류",
         1,
         "faxclient: 팩스를 보내지 않았습니다: 회원정보가 없습니다.\n"},
        {"no reason known", send, {}, {}, 1, "faxclient: 팩스를 보내지 않았습니다.\n"},
        {"a reason of several lines stays on one",
         send,
         {Stage::NotSent, "첫 줄\r\n둘째 줄\n"},
         {},
         1,
         "faxclient: 팩스를 보내지 않았습니다: 첫 줄 둘째 줄\n"},
        {"out, but the charge failed",
         send,
         {Stage::AcceptedNotCharged, {}},
         "자료 서버가 거절했습니다.",
         2,
         "faxclient: 팩스는 보냈으나 요금과 전송내역이 기록되지 않았습니다: 자료 서버가 거절했습니다.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, written] = exitOf(c.arguments, c.outcome, c.creationError);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(written.toStdString(), c.line.toStdString());
    }
}

} // namespace
