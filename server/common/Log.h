#pragma once
// One line per event on stderr, with a UTC timestamp. Never pass a password or a literal value
// of a statement: callers log shapes, codes and counts only.
//
// Lines logged while a LogSource is in scope on the thread are that source's (a peer address):
// each source has a budget of lines a minute (see LogBudget), so one peer cannot flood the log.

#include <cstddef>
#include <string>
#include <string_view>

namespace server {

void logLine(std::string_view component, std::string_view message);

// Lines a minute that each source may cause; the default is 60.
void limitLogLinesPerSource(std::size_t linesPerMinute);

// Makes `source` the source of the lines this thread logs until the scope ends; nullptr: none.
// The text must outlive the scope.
class LogSource {
public:
    explicit LogSource(const std::string* source);
    ~LogSource();
    LogSource(const LogSource&) = delete;
    LogSource& operator=(const LogSource&) = delete;

private:
    const std::string* m_previous;
};

} // namespace server
