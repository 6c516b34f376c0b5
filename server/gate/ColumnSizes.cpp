/*
 * Finds a text column's size by walking the constant table from the top and comparing both names
 * with only ASCII letters folded, so the result does not depend on the locale.
 */
#include "server/gate/ColumnSizes.h"

#include <algorithm>

namespace server {
namespace {

bool sameName(std::string_view a, std::string_view b) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return upper(x) == upper(y); });
}

} // namespace

std::size_t textColumnSize(std::string_view table, std::string_view column) {
    for (const TextColumnSize& size : kTextColumnSizes)
        if (sameName(size.table, table) && sameName(size.column, column))
            return size.bytes;
    return 0;
}

} // namespace server
