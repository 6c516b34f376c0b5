#pragma once
// One line per event on stderr, with a UTC timestamp. Never pass a password or a literal value
// of a statement: callers log shapes, codes and counts only.

#include <string_view>

namespace server {

void logLine(std::string_view component, std::string_view message);

} // namespace server
