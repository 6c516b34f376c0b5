#pragma once
// Conversion between UTF-8 and Korean code page 949 through iconv. Plain C++ (no Qt), so the
// stand-in gateway library uses it as well as the client.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cp949 {

// nullopt when the input is not valid UTF-8 or holds a character that code page 949 lacks.
std::optional<std::string> fromUtf8(std::string_view utf8);
// nullopt when the input is not a valid code page 949 byte sequence.
std::optional<std::string> toUtf8(std::string_view bytes);

// The bytes a UTF-8 text takes in code page 949, the measure of the data server's text columns:
// one for an ASCII character, two for a Korean syllable; a character the code page lacks counts as
// two, as wide as any other non-ASCII character (cp949Size measures a QString alike).
std::size_t encodedSize(std::string_view utf8);

} // namespace cp949
