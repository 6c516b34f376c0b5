/*
 * Writes a timestamped line to stderr, under one mutex that all calling threads share.
 */
#include "server/common/Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace server {

void logLine(std::string_view component, std::string_view message) {
    static std::mutex mutex;
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    // The stamp is taken before the lock, so lines of competing threads can appear slightly out of
    // time order.
    const std::lock_guard lock(mutex);
    std::fprintf(stderr, "%s %.*s: %.*s\n", stamp, static_cast<int>(component.size()), component.data(),
                 static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
}

} // namespace server
