#pragma once
// What the client benchmarks report besides wall times: percentiles of their samples and the CPU
// time this process (all its threads) has spent.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace bench {

// The nearest-rank percentile, p from 0 to 100; v must not be empty.
inline double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

inline double median(std::vector<double> v) {
    return percentile(std::move(v), 50);
}

inline double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

} // namespace bench
