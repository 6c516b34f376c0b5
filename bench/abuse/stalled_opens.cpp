// Stalled opens against faxdbd: one member logs in, opens its send history on --stalled connections
// and reads none of it, while --lookups clients, each from a loopback address of its own, make the
// lookups every client makes (the settings row, the member counter) one after another. Prints
// name=value lines for bench/abuse/stalled_opens.sh: the lookups answered, their p50 and p99, and the
// time-outs and errors. A lookup waits at most --timeout-ms; one that timed out reconnects.

#include "server/common/CommandLine.h"
#include "tests/support/DemoMember.h"
#include "tests/support/FaxdbdClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    std::string host = "127.0.0.1";
    std::uint16_t port = 3351;
    int stalled = 16;
    int lookups = 8;
    double seconds = 10;
    int timeoutMs = 5000;
};

Settings parse(int argc, char** argv) {
    const server::CommandLine line(std::vector<std::string>(argv + 1, argv + argc), {});
    line.allowOnly({"--host", "--port", "--stalled", "--lookups", "--seconds", "--timeout-ms"},
                   "stalled_opens [--host H] [--port P] [--stalled N] [--lookups N] [--seconds S] [--timeout-ms MS]");
    Settings s;
    s.host = line.option("--host").value_or(s.host);
    if (const auto port = line.option("--port"))
        s.port = server::parseNumber<std::uint16_t>("--port", *port, 1, 65535);
    if (const auto stalled = line.option("--stalled"))
        s.stalled = server::parseNumber("--stalled", *stalled, 0, 10000);
    if (const auto lookups = line.option("--lookups"))
        s.lookups = server::parseNumber("--lookups", *lookups, 1, 250);
    if (const auto seconds = line.option("--seconds"))
        s.seconds = std::stod(*seconds);
    if (const auto timeout = line.option("--timeout-ms"))
        s.timeoutMs = server::parseNumber("--timeout-ms", *timeout, 1, 600000);
    return s;
}

// The history open with the member's ticket, sent on connections that never read.
std::vector<std::unique_ptr<testsupport::FaxdbdClient>> stallOpens(const Settings& s) {
    testsupport::FaxdbdClient login(s.host, s.port, std::chrono::seconds(30));
    login.hello();
    const protocol::Response member = login.open(testsupport::kDemoLogin, 1, "GOGAEK", "G_COUNT");
    if (const auto error = testsupport::errorOf(member))
        throw std::runtime_error("the login failed: " + error->message);
    protocol::Request history;
    history.body = protocol::OpenRequest{testsupport::kDemoSendHistory, 0, "SF_DB", "SF_COUNT"};
    history.tickets = testsupport::ticketsOf(member);
    std::vector<std::unique_ptr<testsupport::FaxdbdClient>> stalled;
    for (int i = 0; i < s.stalled; ++i) {
        stalled.push_back(std::make_unique<testsupport::FaxdbdClient>(s.host, s.port, std::chrono::seconds(30)));
        stalled.back()->hello();
        stalled.back()->sendRaw(protocol::encodeFrame(history));
    }
    return stalled;
}

struct Tally {
    std::mutex mutex;
    std::vector<double> millis;
    long timeouts = 0;
    long errors = 0;
};

void lookUp(const Settings& s, int index, Clock::time_point until, Tally& tally) {
    const std::string source = "127.0.2." + std::to_string(index + 1);
    const protocol::Request settings = [] {
        protocol::Request r;
        r.body = protocol::OpenRequest{"Select * From SYSDB", 1, "SYSDB", "M_MM_ID"};
        return r;
    }();
    const protocol::Request counter = [] {
        protocol::Request r;
        r.body =
            protocol::OpenRequest{"Select MAX_COUNT From MAXTABLEDB where TABLE_NAME = 'GOGAEK'", 1, "MAXTABLEDB", ""};
        return r;
    }();
    std::vector<double> millis;
    long timeouts = 0, errors = 0;
    std::unique_ptr<testsupport::FaxdbdClient> client;
    for (long n = 0; Clock::now() < until; ++n) {
        const auto start = Clock::now();
        try {
            if (!client) {
                client = std::make_unique<testsupport::FaxdbdClient>(s.host, s.port,
                                                                     std::chrono::milliseconds(s.timeoutMs), source);
                client->hello();
            }
            const protocol::Response answer = client->request(n % 2 == 0 ? settings : counter);
            if (testsupport::errorOf(answer))
                ++errors;
            else
                millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        } catch (const std::exception&) {
            // The client's wait ran out (or the connection failed): a time-out, as the client sees it.
            ++timeouts;
            client.reset();
        }
    }
    const std::lock_guard lock(tally.mutex);
    tally.millis.insert(tally.millis.end(), millis.begin(), millis.end());
    tally.timeouts += timeouts;
    tally.errors += errors;
}

double percentile(std::vector<double>& values, double p) {
    if (values.empty())
        return 0;
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(p * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const Settings s = parse(argc, argv);
        const auto stalled = stallOpens(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the opens under way
        Tally tally;
        const auto until =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.seconds));
        std::vector<std::thread> threads;
        for (int i = 0; i < s.lookups; ++i)
            threads.emplace_back([&, i] { lookUp(s, i, until, tally); });
        for (auto& t : threads)
            t.join();
        std::cout << "lookups=" << tally.millis.size() << '\n';
        std::cout << "p50_ms=" << percentile(tally.millis, 0.50) << '\n';
        std::cout << "p99_ms=" << percentile(tally.millis, 0.99) << '\n';
        std::cout << "timeouts=" << tally.timeouts << '\n';
        std::cout << "errors=" << tally.errors << '\n';
    } catch (const std::exception& e) {
        std::cerr << "stalled_opens: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
