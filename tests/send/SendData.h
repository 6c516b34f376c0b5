#pragma once
// Data the send tests and the end-to-end test share: the seed rows, a picture the stand-in
// gateway takes, and reading the cells of either backend type.

#include "protocol/ResultSet.h"

#include <QtGlobal>
#include <stdexcept>
#include <string>
#include <variant>

namespace sendtest {

// The settings row (with the demo gateway account of msggate.ini.demo and its password) and
// member 1: member01 / pass01, balance 15000, fax price 100.
inline constexpr const char* kSeed = R"sql(
INSERT INTO SYSDB VALUES ('TVRL', 'tavrel_fax', 'demo-fax-2008', 20, 0, 100, 0, 0, '');
INSERT INTO GOGAEK VALUES (1, 'member01', 'pass01', '홍길동', '010-1234-5678', '', 'hong@example.com', 15000, 20, 100, '2026-01-05');
)sql";

// A 1x1 GIF: the stand-in gateway judges files by their first bytes.
inline constexpr char kGif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                               ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";
inline constexpr qint64 kGifSize = sizeof kGif - 1;

// A whole or floating-point cell as a number (SQLite keeps whole values of a FLOAT column whole).
inline double numberOf(const protocol::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    throw std::runtime_error("not a number");
}

// A text cell as UTF-8; a NULL or another type as a marker that shows in a failure.
inline std::string textOf(const protocol::Value& v) {
    if (const auto* t = std::get_if<std::string_view>(&v))
        return std::string(*t);
    return std::holds_alternative<std::monostate>(v) ? "<null>" : "<not text>";
}

} // namespace sendtest
