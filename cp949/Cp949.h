#pragma once
// Code page 949 at the program's edges (the gateway library's texts, the auto-login file).
// Inside the program every text is a QString.

#include <QByteArray>
#include <QString>
#include <optional>

// nullopt when the text holds a character that code page 949 cannot express.
std::optional<QByteArray> toCp949(const QString& text);
// nullopt when the bytes are not valid code page 949.
std::optional<QString> fromCp949(const QByteArray& bytes);
