// Load held: many members' clients at once, each a sequential program with a small pool of
// connections, sending the statements the fax client sends in the order a member's work sends them:
// the settings read, the member lookup, a history open, the charge-and-record of a sent fax, and the
// counter read and conditional increment. Prints name=value lines for run.sh: throughput, errors,
// and per kind of request the count, p50 and p99.
//
// The members load0001 ... are seeded beforehand (run.sh), all with the demo member's password.
// Each simulated client logs in as its own member, so its charges and history opens carry that
// member's ticket, and connects from its own loopback address (127.1.x.y), as another machine would:
// faxdbd's per-address limit stays as it is, only --max-connections is raised for the run.

#include "server/common/CommandLine.h"
#include "tests/support/FaxdbdClient.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    std::string host = "127.0.0.1";
    std::uint16_t port = 3351;
    double seconds = 60;
    int clients = 1000;
    int poolSize = 5;
    int thinkMs = 0; // 0: closed loop
    std::string password = "pass01";
};

Settings parse(int argc, char** argv) {
    const server::CommandLine line(std::vector<std::string>(argv + 1, argv + argc), {});
    line.allowOnly({"--host", "--port", "--seconds", "--clients", "--pool", "--think-ms", "--password"},
                   "faxdbd_mixed [--host H] [--port P] [--seconds S] [--clients N] [--pool CONNECTIONS] "
                   "[--think-ms MS] [--password PW]");
    Settings s;
    s.host = line.option("--host").value_or(s.host);
    if (const auto port = line.option("--port"))
        s.port = server::parseNumber<std::uint16_t>("--port", *port, 1, 65535);
    if (const auto seconds = line.option("--seconds"))
        s.seconds = std::stod(*seconds);
    if (const auto clients = line.option("--clients"))
        s.clients = server::parseNumber("--clients", *clients, 1, 250 * 250);
    if (const auto pool = line.option("--pool"))
        s.poolSize = server::parseNumber("--pool", *pool, 1, 1000);
    if (const auto think = line.option("--think-ms"))
        s.thinkMs = server::parseNumber("--think-ms", *think, 0, 3600 * 1000);
    s.password = line.option("--password").value_or(s.password);
    return s;
}

enum Kind { Settings_, Lookup, History, Charge, CounterRead, CounterUpdate, kKinds };
constexpr std::array<const char*, kKinds> kKindNames = {"settings", "lookup", "history", "charge", "counter_read",
                                                        "counter_update"};

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

std::string isoDate(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// The statement texts exactly as the client puts them together (data/DB_Utils.cpp joins the lines
// of an open with a line break; ui/ adds the filter and the charge).
struct Statements {
    Statements(const std::string& id, std::int64_t number, const std::string& password) {
        const std::time_t now = std::time(nullptr);
        const std::string lower = quoted(isoDate(now - 31 * 86400));
        const std::string upper = quoted(isoDate(now + 86400));
        settings.body = protocol::OpenRequest{"Select * From SYSDB", 0, "SYSDB", ""};
        lookup.body = protocol::OpenRequest{
            "Select * From GOGAEK\nWhere G_ID = " + quoted(id) + " and G_PASS = " + quoted(password), 1, "GOGAEK",
            "G_COUNT"};
        history.body = protocol::OpenRequest{"Select * From SF_DB\nWhere SF_GUBUN = 'FAX' and SF_YN <> '대기' and "
                                             "SF_DATE > " +
                                                 lower + "and SF_DATE < " + upper + " And G_ID=" + quoted(id) +
                                                 "\nOrder By SF_DATE Desc,SF_TIME Desc",
                                             0, "SF_DB", "SF_COUNT"};
        const std::string key = std::to_string(number);
        charge.body = protocol::BatchRequest{
            {"Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = " + key,
             "Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,SF_MEMO,SF_YN,SMS_DANGA,"
             "FAX_DANGA) Values( " +
                 quoted(key) + ',' + quoted(id) + ",'FAX', current_date, current_Time,'FAX','02-123-4567'," +
                 quoted("/home/" + id + "/fax/견적서.jpg") + ",'전송', 0 ,100)"}};
        counterRead.body = protocol::OpenRequest{"Select MAX_COUNT From MAXTABLEDB where TABLE_NAME = 'GOGAEK'", 0,
                                                 "MAXTABLEDB", ""};
    }
    protocol::Request settings, lookup, history, charge, counterRead;
};

// What one thread saw; merged at the end. Latencies count inside the measured window, errors at
// any time.
struct Tally {
    std::array<std::vector<float>, kKinds> micros;
    long errors = 0;
};

std::mutex g_errorLog;
int g_errorsShown = 0;
void reportError(const std::string& what) {
    const std::lock_guard lock(g_errorLog);
    if (g_errorsShown++ < 10)
        std::cerr << "faxdbd_mixed: " << what << '\n';
}

// One member's client: its pool of connections, taken in turn, one request at a time.
class SimulatedClient {
public:
    SimulatedClient(const Settings& s, int index)
        : m_statements(memberId(index), 1000 + index, s.password)
        , m_think(s.thinkMs / 2, s.thinkMs * 3 / 2)
        , m_random(static_cast<unsigned>(index)) {
        const std::string source = "127.1." + std::to_string(index / 250) + "." + std::to_string(index % 250 + 1);
        // Each connection is put to use at once (a settings read), as a pool opens one for the request
        // that needs it: faxdbd closes a connection that has sent no request within its first seconds.
        for (int i = 0; i < s.poolSize; ++i) {
            m_pool.push_back(
                std::make_unique<testsupport::FaxdbdClient>(s.host, s.port, std::chrono::seconds(30), source));
            m_pool.back()->hello();
            if (const auto error = testsupport::errorOf(m_pool.back()->request(m_statements.settings)))
                throw std::runtime_error("the settings read failed: " + error->message);
        }
    }

    static std::string memberId(int index) {
        char id[16];
        std::snprintf(id, sizeof id, "load%04d", index + 1);
        return id;
    }

    // The lookup at the client's start, before the member's first action.
    void firstLookup(Tally& tally) {
        try {
            if (const auto error = testsupport::errorOf(next().request(m_statements.lookup)))
                throw std::runtime_error(error->message);
        } catch (const std::exception& e) {
            reportError(std::string("first lookup: ") + e.what());
            ++tally.errors;
            throw;
        }
    }

    // One round of a member's work; only requests that began inside the measured window count.
    void round(Tally& tally, const std::atomic<bool>& measuring, const std::atomic<bool>& stop, bool thinks) {
        auto step = [&](Kind kind, protocol::Request& request) -> std::optional<protocol::Response> {
            if (stop)
                return std::nullopt;
            if (thinks)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_think(m_random)));
            const bool counted = measuring;
            const auto start = Clock::now();
            try {
                auto answer = next().request(request);
                const auto spent = std::chrono::duration<float, std::micro>(Clock::now() - start).count();
                if (const auto error = testsupport::errorOf(answer)) {
                    reportError(std::string(kKindNames[kind]) + ": " + error->message);
                    ++tally.errors;
                    return std::nullopt;
                }
                if (counted)
                    tally.micros[kind].push_back(spent);
                return answer;
            } catch (const std::exception& e) {
                reportError(std::string(kKindNames[kind]) + ": " + e.what());
                ++tally.errors;
                throw;
            }
        };
        step(Settings_, m_statements.settings);
        const auto login = step(Lookup, m_statements.lookup);
        if (!login)
            return;
        std::vector<std::string> tickets;
        for (const auto& issued : login->tickets)
            tickets.push_back(issued.ticket);
        m_statements.history.tickets = tickets;
        m_statements.charge.tickets = tickets;
        step(History, m_statements.history);
        step(Charge, m_statements.charge);
        const auto counter = step(CounterRead, m_statements.counterRead);
        if (!counter)
            return;
        const auto& rows = std::get<protocol::ResultSet>(counter->body);
        const protocol::Value current = rows.rowCount() == 1 ? rows.value(0, 0) : protocol::Value{};
        if (!std::holds_alternative<std::int64_t>(current)) {
            reportError("the counter read did not answer one number");
            ++tally.errors;
            return;
        }
        // Affecting no row is an answer too: another client moved the counter first.
        protocol::Request update(protocol::ExecuteRequest{
            "Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = 'GOGAEK') and (MAX_COUNT = " +
            std::to_string(std::get<std::int64_t>(current)) + ")"});
        step(CounterUpdate, update);
    }

private:
    testsupport::FaxdbdClient& next() {
        m_turn = (m_turn + 1) % m_pool.size();
        return *m_pool[m_turn];
    }

    Statements m_statements;
    std::vector<std::unique_ptr<testsupport::FaxdbdClient>> m_pool;
    std::size_t m_turn = 0;
    std::uniform_int_distribution<int> m_think;
    std::minstd_rand m_random;
};

float percentile(const std::vector<float>& sorted, int p) {
    return sorted.empty() ? 0.0f : sorted[std::min(sorted.size() - 1, sorted.size() * p / 100)];
}

void run(const Settings& s) {
    std::atomic<bool> measuring{false};
    std::atomic<bool> stop{false};
    std::atomic<int> setupFailures{0};
    std::atomic<int> loggedIn{0}; // clients past their first lookup (or out of the run)
    std::atomic<bool> go{false};
    std::atomic<int> clientsOut{0}; // clients a failure put out of the run
    std::barrier ready(s.clients + 1);
    std::vector<Tally> tallies(static_cast<std::size_t>(s.clients));
    std::vector<std::thread> threads;
    threads.reserve(tallies.size());
    for (int i = 0; i < s.clients; ++i)
        threads.emplace_back([&, i] {
            std::unique_ptr<SimulatedClient> client;
            try {
                // Spread the connects over about a second, as members' machines start at their own pace.
                std::this_thread::sleep_for(std::chrono::microseconds(1000000LL * i / s.clients));
                client = std::make_unique<SimulatedClient>(s, i);
            } catch (const std::exception& e) {
                reportError("client " + std::to_string(i) + " could not connect: " + e.what());
                ++setupFailures;
            }
            ready.arrive_and_wait();
            if (!client)
                return;
            bool pastFirstLookup = false;
            try {
                client->firstLookup(tallies[static_cast<std::size_t>(i)]);
                pastFirstLookup = true;
                ++loggedIn;
                go.wait(false);
                while (!stop)
                    client->round(tallies[static_cast<std::size_t>(i)], measuring, stop, s.thinkMs > 0);
            } catch (const std::exception&) {
                // Counted and shown where it happened. The connection's state is unknown after a
                // time-out, so this client is out of the run.
                ++clientsOut;
                if (!pastFirstLookup)
                    ++loggedIn;
            }
        });
    ready.arrive_and_wait();
    if (setupFailures > 0) {
        stop = true;
        go = true;
        go.notify_all();
        for (auto& t : threads)
            t.join();
        throw std::runtime_error(std::to_string(setupFailures.load()) + " clients could not connect");
    }
    // Every member's first lookup is a full password check, all at once as when a thousand members
    // start their clients together: timed on its own, and the measured mix begins after it.
    const auto started = Clock::now();
    while (loggedIn < s.clients && Clock::now() - started < std::chrono::seconds(120))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double firstLookups = std::chrono::duration<double>(Clock::now() - started).count();
    go = true;
    go.notify_all();
    measuring = true;
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(s.seconds));
    measuring = false;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    for (auto& t : threads)
        t.join();

    long errors = 0;
    std::size_t requests = 0;
    std::array<std::vector<float>, kKinds> all;
    for (auto& tally : tallies) {
        errors += tally.errors;
        for (int k = 0; k < kKinds; ++k)
            all[k].insert(all[k].end(), tally.micros[k].begin(), tally.micros[k].end());
    }
    std::printf("clients=%d\nconnections=%d\nthink_ms=%d\nfirst_lookups_s=%.1f\nseconds=%.1f\n", s.clients,
                s.clients * s.poolSize, s.thinkMs, firstLookups, elapsed);
    for (int k = 0; k < kKinds; ++k) {
        std::sort(all[k].begin(), all[k].end());
        requests += all[k].size();
        std::printf("%s_requests=%zu\n%s_p50_us=%.0f\n%s_p99_us=%.0f\n", kKindNames[k], all[k].size(), kKindNames[k],
                    percentile(all[k], 50), kKindNames[k], percentile(all[k], 99));
    }
    std::printf("requests=%zu\nrequests_per_s=%.0f\nerrors=%ld\nclients_out=%d\n", requests,
                static_cast<double>(requests) / elapsed, errors, clientsOut.load());
}

} // namespace

int main(int argc, char** argv) {
    try {
        run(parse(argc, argv));
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "faxdbd_mixed: " << e.what() << '\n';
        return 1;
    }
}
