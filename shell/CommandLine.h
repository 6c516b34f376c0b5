#pragma once
// The command line: a command-line send (fax number, image file and page count), a switch, or the
// one file a file manager hands over to be faxed interactively.

#include "shell/ShellError.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace shell {

// A page count below 1: nothing is sent, and the program ends after reporting it.
class PageCountBelowOne final : public ShellError {
public:
    using ShellError::ShellError;
};

class CommandLine {
public:
    // The arguments after the program's name. An argument that is a pair of double quotes does not
    // count; arguments after the third are ignored; an empty argument keeps its place unless only
    // empty ones follow it.
    explicit CommandLine(const QStringList& arguments);
    // The arguments this process was started with.
    static CommandLine ofApplication();

    // At least one argument, the first is not a switch (a switch begins with "/"), and the
    // arguments are not a file to open.
    bool isSending() const;
    // The only argument, when it is the absolute path of an existing file ("faxclient %f" of a
    // file manager's desktop entry): the program starts interactively with it on the send tab.
    std::optional<QString> fileToOpen() const;
    QString faxNumber() const;
    QString file() const;
    std::optional<QString> pageCountText() const;
    // The third argument as a page count: a whole decimal number, optionally signed, of 1 or
    // more. Throws ShellError with the reason when it is missing or is not a whole number, and
    // PageCountBelowOne for a whole number below 1.
    int pageCount() const;

    const QStringList& arguments() const { return m_arguments; }

private:
    QString argument(qsizetype index) const { return m_arguments.value(index); }
    QStringList m_arguments;
};

} // namespace shell
