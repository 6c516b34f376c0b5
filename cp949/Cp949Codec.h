#pragma once
// Conversion between UTF-8 and Korean code page 949 through iconv. Plain C++ (no Qt), so the
// stand-in gateway library uses it as well as the client.

#include <optional>
#include <string>
#include <string_view>

namespace cp949 {

// nullopt when the input is not valid UTF-8 or holds a character that code page 949 lacks.
std::optional<std::string> fromUtf8(std::string_view utf8);
// nullopt when the input is not a valid code page 949 byte sequence.
std::optional<std::string> toUtf8(std::string_view bytes);

} // namespace cp949
