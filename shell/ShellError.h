#pragma once
// The error the program shell raises: a text for the person in front of the program, carried in
// what() as UTF-8 so that the top-level error report shows it as written.

#include <QString>
#include <stdexcept>

namespace shell {

class ShellError : public std::runtime_error {
public:
    explicit ShellError(const QString& text)
        : std::runtime_error(text.toStdString()) {}
};

} // namespace shell
