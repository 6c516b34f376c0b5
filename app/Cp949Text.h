#pragma once
// Code page 949, the ANSI code page of the Korean systems the program serves, for the bytes that
// leave the program (the auto-login file). Inside, every text is a QString.

#include <QByteArray>
#include <QString>

namespace app {

// The code page 949 bytes of a text; throws ShellError naming the first character that code page
// 949 cannot hold.
QByteArray toCp949(const QString& text);

// The text of code page 949 bytes; a byte sequence that is not valid becomes U+FFFD.
QString fromCp949(const QByteArray& bytes);

} // namespace app
