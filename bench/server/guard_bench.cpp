// Costs of the member guard, measured through the client's own remote-query layer against a
// running faxdbd. Prints name=value lines for guard_run.py.
//
//   guard_bench lookup --port P [--pin HEX] --seconds S [--latencies FILE]
//       the member lookup (remembered verification) back to back on one kept connection, plain
//       or TLS: count, p50, p99, mean in microseconds, and the CPU this process spent; FILE gets
//       every request's latency, one per line, so that runs can be pooled
//   guard_bench first --port P --members N
//       the first lookup of each of the members guard0 .. guardN-1 (password pw): the Argon2id
//       verification a member's first lookup after a start pays

#include "platform/remotequery/ConnectionPool.h"
#include "platform/remotequery/Session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    std::string mode;
    std::uint16_t port = 3351;
    std::string pin;
    std::string latencies;
    double seconds = 2;
    int members = 20;
};

Settings parse(int argc, char** argv) {
    if (argc < 2)
        throw std::runtime_error(
            "usage: guard_bench lookup|first --port P [--pin HEX] [--seconds S] [--latencies FILE] [--members N]");
    Settings s;
    s.mode = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--port")
            s.port = static_cast<std::uint16_t>(std::stoi(value));
        else if (name == "--pin")
            s.pin = value;
        else if (name == "--latencies")
            s.latencies = value;
        else if (name == "--seconds")
            s.seconds = std::stod(value);
        else if (name == "--members")
            s.members = std::stoi(value);
        else
            throw std::runtime_error("unknown option " + name);
    }
    return s;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

protocol::OpenRequest lookup(const std::string& id, const std::string& password) {
    return {"Select * From GOGAEK\nWhere G_ID = '" + id + "' and G_PASS = '" + password + "'\n", 1, "GOGAEK",
            "G_COUNT"};
}

remotequery::ConnectionSettings settingsFor(const Settings& s) {
    remotequery::ConnectionSettings c;
    c.port = s.port;
    c.tls = s.pin.empty() ? remotequery::TlsMode::Off : remotequery::TlsMode::On;
    c.certificatePin = QString::fromStdString(s.pin);
    c.maxConnections = 1;
    return c;
}

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

int lookups(const Settings& s) {
    remotequery::ConnectionPool pool(settingsFor(s));
    remotequery::Session session(pool, QStringLiteral("Main_K1"));
    for (int i = 0; i < 200; ++i) // connected, handshaken, verified once and remembered
        session.fetch(lookup("member01", "pass01"), {});
    std::vector<double> latencies;
    latencies.reserve(200000);
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(s.seconds);
    while (Clock::now() < end) {
        const auto t0 = Clock::now();
        if (session.fetch(lookup("member01", "pass01"), {}).rowCount() != 1)
            throw std::runtime_error("the lookup found no member");
        latencies.push_back(micros(Clock::now() - t0));
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    double sum = 0;
    for (double l : latencies)
        sum += l;
    if (!s.latencies.empty()) {
        std::ofstream out(s.latencies);
        for (double l : latencies)
            out << l << '\n';
    }
    std::printf("count=%zu\np50_us=%.1f\np99_us=%.1f\nmean_us=%.1f\nclient_cpu_s=%.3f\nelapsed_s=%.3f\n",
                latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.99),
                sum / static_cast<double>(latencies.size()), cpuSeconds() - cpuBefore, elapsed);
    return 0;
}

int firstLookups(const Settings& s) {
    remotequery::ConnectionPool pool(settingsFor(s));
    remotequery::Session session(pool, QStringLiteral("Main_K1"));
    session.fetch({"Select * From SYSDB\n", 1, "SYSDB", "M_MM_ID"}, {}); // connected
    std::vector<double> firsts, seconds;
    for (int m = 0; m < s.members; ++m) {
        const std::string id = "guard" + std::to_string(m);
        const auto t0 = Clock::now();
        if (session.fetch(lookup(id, "pw"), {}).rowCount() != 1)
            throw std::runtime_error("no member " + id + " with the password pw");
        firsts.push_back(micros(Clock::now() - t0) / 1000);
        const auto t1 = Clock::now();
        session.fetch(lookup(id, "pw"), {});
        seconds.push_back(micros(Clock::now() - t1) / 1000);
    }
    std::printf("members=%d\nfirst_p50_ms=%.1f\nfirst_p99_ms=%.1f\nfirst_max_ms=%.1f\nsecond_p50_ms=%.3f\n", s.members,
                percentile(firsts, 0.5), percentile(firsts, 0.99), percentile(firsts, 1.0), percentile(seconds, 0.5));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const Settings s = parse(argc, argv);
        if (s.mode == "lookup")
            return lookups(s);
        if (s.mode == "first")
            return firstLookups(s);
        throw std::runtime_error("unknown mode " + s.mode);
    } catch (const std::exception& e) {
        std::cerr << "guard_bench: " << e.what() << '\n';
        return 1;
    }
}
