/*
 * Keeps a bucket of allowed lines per source and decides from it whether a line may be written.
 * take refills the source's bucket, then spends one line or counts the line as left out; sweep
 * reports older counts and drops buckets that are full again. The caller passes the time in and
 * must serialise the calls, as nothing here locks.
 */
#include "server/common/LogBudget.h"

#include <algorithm>
#include <cmath>

namespace server {

namespace {

constexpr std::chrono::seconds kSweepEvery{1};

} // namespace

// A limit of 0 is raised to 1, since a bucket that holds less than one line would never let a line
// through.
LogBudget::LogBudget(std::size_t linesPerMinute)
    : m_perMinute(static_cast<double>(std::max<std::size_t>(linesPerMinute, 1))) {}

void LogBudget::setLinesPerMinute(std::size_t lines) {
    m_perMinute = static_cast<double>(std::max<std::size_t>(lines, 1));
    m_buckets.clear();
}

void LogBudget::refill(Bucket& bucket, Clock::time_point now) const {
    const double minutes = std::chrono::duration<double, std::ratio<60>>(now - bucket.refilled).count();
    // At 60 lines a minute, half a second adds 0.5 lines.
    bucket.lines = std::min(m_perMinute, bucket.lines + minutes * m_perMinute);
    bucket.refilled = now;
}

std::string LogBudget::summary(const std::string& source, Bucket& bucket, Clock::time_point now) {
    const auto span = std::chrono::ceil<std::chrono::seconds>(now - bucket.firstLeftOut);
    std::string line = std::to_string(bucket.leftOut) + " lines from " + source + " left out in the last " +
                       std::to_string(std::max<long>(span.count(), 1)) + " s";
    bucket.leftOut = 0;
    return line;
}

bool LogBudget::take(const std::string& source, Clock::time_point now, std::vector<std::string>& summaries) {
    const auto [it, added] = m_buckets.try_emplace(source, Bucket{m_perMinute, now});
    Bucket& bucket = it->second;
    if (!added)
        refill(bucket, now);
    if (bucket.lines < 1) {
        if (bucket.leftOut++ == 0)
            bucket.firstLeftOut = now;
        return false;
    }
    bucket.lines -= 1;
    if (bucket.leftOut > 0)
        summaries.push_back(summary(source, bucket, now));
    return true;
}

void LogBudget::sweep(Clock::time_point now, std::vector<std::string>& summaries) {
    if (now < m_nextSweep)
        return;
    m_nextSweep = now + kSweepEvery;
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        Bucket& bucket = it->second;
        if (bucket.leftOut > 0 && now - bucket.firstLeftOut >= kSummaryAfter)
            summaries.push_back(summary(it->first, bucket, now));
        refill(bucket, now);
        // Dropping a full bucket loses nothing, because take creates a new one full; a pending
        // count keeps the bucket until its summary is made.
        if (bucket.leftOut == 0 && bucket.lines >= m_perMinute)
            it = m_buckets.erase(it);
        else
            ++it;
    }
}

} // namespace server
