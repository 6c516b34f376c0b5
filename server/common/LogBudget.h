#pragma once
// How many log lines each source (a peer address) may cause: a bucket of a minute's lines per
// source that refills evenly, so a burst is written whole and a flood is cut to the rate. What is
// left out is counted and said in one line per source, once its first left-out line is a few
// seconds old or the source may write again.

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace server {

class LogBudget {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kSummaryAfter{5};

    explicit LogBudget(std::size_t linesPerMinute);
    void setLinesPerMinute(std::size_t lines);

    // Whether a line of `source` may be written at `now`; the summary lines to write first, if
    // any, are added to `summaries`.
    bool take(const std::string& source, Clock::time_point now, std::vector<std::string>& summaries);
    // Adds the summaries that are due at `now` and forgets the sources that have their whole
    // budget again.
    void sweep(Clock::time_point now, std::vector<std::string>& summaries);

private:
    struct Bucket {
        double lines;
        Clock::time_point refilled;
        std::size_t leftOut = 0;
        Clock::time_point firstLeftOut{};
    };
    void refill(Bucket& bucket, Clock::time_point now) const;
    static std::string summary(const std::string& source, Bucket& bucket, Clock::time_point now);

    double m_perMinute;
    std::unordered_map<std::string, Bucket> m_buckets;
    Clock::time_point m_nextSweep{};
};

} // namespace server
