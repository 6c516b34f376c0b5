/*
 * Sets the process's time zone and formats the current local date and time. useTimeZone changes
 * the TZ variable for the whole process, and the later readings through localtime_r follow it.
 */
#include "server/db/LocalClock.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace server {

namespace {

std::string formatted(const std::tm& t, const char* format) {
    char buf[16];
    return std::string(buf, std::strftime(buf, sizeof buf, format, &t));
}

std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

} // namespace

void useTimeZone(const std::string& zone) {
    if (zone.empty())
        return;
    const char* dir = std::getenv("TZDIR");
    const std::filesystem::path zoneFile = std::filesystem::path(dir && *dir ? dir : "/usr/share/zoneinfo") / zone;
    std::error_code ec;
    // Checked here because the C library reports no error for an unknown zone name.
    if (zone.find("..") != std::string::npos || !std::filesystem::is_regular_file(zoneFile, ec))
        throw std::runtime_error("unknown time zone \"" + zone + "\": give an IANA name such as Asia/Seoul (" +
                                 zoneFile.string() + " does not exist; is tzdata installed?)");
    setenv("TZ", zone.c_str(), 1);
    tzset();
}

std::string localDate(int daysFromToday) {
    std::tm t = localNow();
    // Noon of the day, so that moving by whole days never lands on a daylight-saving edge.
    t.tm_mday += daysFromToday;
    t.tm_hour = 12;
    t.tm_min = t.tm_sec = 0;
    // Lets mktime work out whether daylight saving applies on the moved day.
    t.tm_isdst = -1;
    // mktime also normalises the day: January 31 plus 1 is January 32, which becomes February 1.
    const std::time_t moved = std::mktime(&t);
    localtime_r(&moved, &t);
    return formatted(t, "%Y-%m-%d");
}

std::string localTime() {
    return formatted(localNow(), "%H:%M:%S");
}

ServerClock localClock() {
    // One reading serves both fields, so the date and time cannot fall on different sides of
    // midnight.
    const std::tm t = localNow();
    return {formatted(t, "%Y-%m-%d"), formatted(t, "%H:%M:%S")};
}

} // namespace server
