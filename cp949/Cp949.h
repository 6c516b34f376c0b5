#pragma once
// Code page 949 at the program's edges (the gateway library's texts, the auto-login file) and as
// the measure of the texts the data server stores. Inside the program every text is a QString.

#include <QByteArray>
#include <QString>
#include <optional>

// nullopt when the text holds a character that code page 949 cannot express.
std::optional<QByteArray> toCp949(const QString& text);
// nullopt when the bytes are not valid code page 949.
std::optional<QString> fromCp949(const QByteArray& bytes);

// The bytes the text takes in code page 949, the measure of the data server's text columns: one
// for an ASCII character, two for a Korean syllable. A character the code page lacks counts as
// two, as wide as any other non-ASCII character.
qsizetype cp949Size(const QString& text);
