#pragma once
// The sizes of the text columns, in code page 949 bytes (the measure the client counts its boxes
// in): the schema declares them, and the gate refuses a longer text stored into one.

#include <cstddef>
#include <string_view>

namespace server {

struct TextColumnSize {
    std::string_view table;
    std::string_view column;
    std::size_t bytes;
};

inline constexpr TextColumnSize kTextColumnSizes[] = {
    {"GOGAEK", "G_ID", 20},     {"GOGAEK", "G_PASS", 20},       {"GOGAEK", "G_NAME", 40},  {"GOGAEK", "G_HDP", 20},
    {"GOGAEK", "G_JMNO", 20},   {"GOGAEK", "G_EMAIL", 30},      {"SYSDB", "M_MM_ID", 20},  {"SYSDB", "M_MY_ID", 20},
    {"SYSDB", "M_MY_PS", 20},   {"SYSDB", "M_SV_MESSAGE", 100}, {"SF_DB", "G_ID", 20},     {"SF_DB", "SF_GUBUN", 4},
    {"SF_DB", "SF_MY_HDP", 20}, {"SF_DB", "SF_YOU_HDP", 20},    {"SF_DB", "SF_MEMO", 100}, {"SF_DB", "SF_YN", 4},
    {"SF_PAY", "G_ID", 20},     {"SF_PAY", "P_GUBUN", 10},      {"SF_PAY", "P_NAME", 100},
};

// The size of a text column, names compared ignoring letter case; 0 for a column without one.
std::size_t textColumnSize(std::string_view table, std::string_view column);

} // namespace server
