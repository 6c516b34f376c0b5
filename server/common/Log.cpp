/*
 * Writes timestamped lines to stderr under one mutex, charging each line to the source that the
 * current thread has set. logLine first collects the summaries that are due, then asks the budget
 * about its own line, and writes the summaries before it. A LogSource sets the thread's source for
 * a scope and puts back the previous one at the end, so scopes can nest.
 */
#include "server/common/Log.h"

#include "server/common/LogBudget.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

namespace server {

namespace {

thread_local const std::string* t_source = nullptr;

struct Sink {
    std::mutex mutex;
    LogBudget budget{60};
};

Sink& sink() {
    static Sink s;
    return s;
}

// Under the sink's mutex.
void write(std::string_view component, std::string_view message) {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    // The views need not end in a zero byte, hence the explicit lengths.
    std::fprintf(stderr, "%s %.*s: %.*s\n", stamp, static_cast<int>(component.size()), component.data(),
                 static_cast<int>(message.size()), message.data());
}

} // namespace

void logLine(std::string_view component, std::string_view message) {
    Sink& s = sink();
    const auto now = LogBudget::Clock::now();
    std::vector<std::string> summaries;
    const std::lock_guard lock(s.mutex);
    s.budget.sweep(now, summaries);
    // A line without a source skips the budget and is written regardless.
    const bool allowed = t_source == nullptr || s.budget.take(*t_source, now, summaries);
    for (const std::string& summary : summaries)
        write("log", summary);
    if (allowed)
        write(component, message);
    std::fflush(stderr);
}

void limitLogLinesPerSource(std::size_t linesPerMinute) {
    Sink& s = sink();
    const std::lock_guard lock(s.mutex);
    s.budget.setLinesPerMinute(linesPerMinute);
}

LogSource::LogSource(const std::string* source)
    : m_previous(std::exchange(t_source, source)) {}

LogSource::~LogSource() {
    t_source = m_previous;
}

} // namespace server
