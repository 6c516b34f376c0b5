#include "shell/CommandLine.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

namespace shell {

namespace {

constexpr qsizetype usedArguments = 3;

// The text "" itself (an empty argument quoted for a shell that never saw it) does not count, as
// it never did. An empty argument, what "" gives in a shell, keeps its place: an empty file stays
// the file, and the send says that no file was given instead of taking the page count for it.
bool skipped(const QString& argument) {
    return argument == QStringLiteral("\"\"");
}

} // namespace

CommandLine::CommandLine(const QStringList& arguments) {
    for (const QString& a : arguments) {
        if (m_arguments.size() == usedArguments)
            break;
        if (!skipped(a))
            m_arguments << a;
    }
    // Empty arguments at the end give nothing: a caller that always passes all three, empty when
    // it has none, starts the program interactively as before.
    while (!m_arguments.isEmpty() && m_arguments.last().isEmpty())
        m_arguments.removeLast();
}

CommandLine CommandLine::ofApplication() {
    return CommandLine(QCoreApplication::arguments().mid(1));
}

bool CommandLine::isSending() const {
    return !m_arguments.isEmpty() && !m_arguments.first().startsWith(QLatin1Char('/')) && !fileToOpen();
}

std::optional<QString> CommandLine::fileToOpen() const {
    if (m_arguments.size() != 1)
        return std::nullopt;
    const QFileInfo file(m_arguments.first());
    if (!file.isAbsolute() || !file.isFile())
        return std::nullopt;
    return file.absoluteFilePath();
}

QString CommandLine::faxNumber() const {
    return argument(0);
}

QString CommandLine::file() const {
    return argument(1);
}

std::optional<QString> CommandLine::pageCountText() const {
    if (m_arguments.size() <= 2)
        return std::nullopt;
    return m_arguments.at(2);
}

int CommandLine::pageCount() const {
    const std::optional<QString> text = pageCountText();
    if (!text)
        throw ShellError(QStringLiteral("페이지 수가 없습니다. 세 번째 인수로 페이지 수를 주십시오."));
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    bool inRange = false;
    // The pattern comes first because toInt() alone would accept surrounding blanks. inRange stays
    // false both for a mismatch and for 2147483648, which overflows int; "-5" passes here and is
    // refused below as less than 1.
    const int count = wholeNumber.match(*text).hasMatch() ? text->toInt(&inRange, 10) : 0;
    if (!inRange)
        throw ShellError(
            QStringLiteral("\"%1\"은(는) 올바른 페이지 수가 아닙니다. 1부터 2147483647까지의 정수를 주십시오.")
                .arg(*text));
    // A count below 1 would price the fax at nothing or credit the member's balance.
    if (count < 1)
        throw PageCountBelowOne(QStringLiteral("페이지 수는 1 이상이어야 합니다: %1").arg(*text));
    return count;
}

} // namespace shell
