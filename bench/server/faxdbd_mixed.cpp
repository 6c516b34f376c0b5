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
//
// Through faults (tests/cluster, bench/cluster): --recover keeps a client whose connection failed
// or timed out in the run (it opens its pool anew and goes on with its next round), --outcomes FILE
// writes a line for every charge answered and every request that failed, each charge's send row
// named by a memo of its own (what the database must hold afterwards), and --any-address connects
// from the machine's own address. SIGTERM ends the run early.
//
// --counter-every N takes the counter read and increment every N-th round only (0: never): the
// client takes a counter number when a new member registers, not for a member's every fax, and
// every increment of the one counter row waits for the one before it.

#include "server/common/CommandLine.h"
#include "tests/support/FaxdbdClient.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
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
    int requestTimeoutS = 30;
    bool anyAddress = false;
    bool recover = false;
    std::string outcomes;
    int counterEvery = 1; // rounds per counter read and increment; 0: none
};

Settings parse(int argc, char** argv) {
    const server::CommandLine line(std::vector<std::string>(argv + 1, argv + argc), {"--any-address", "--recover"});
    line.allowOnly({"--host", "--port", "--seconds", "--clients", "--pool", "--think-ms", "--password",
                    "--request-timeout", "--any-address", "--recover", "--outcomes", "--counter-every"},
                   "faxdbd_mixed [--host H] [--port P] [--seconds S] [--clients N] [--pool CONNECTIONS] "
                   "[--think-ms MS] [--password PW] [--request-timeout S] [--any-address] [--recover] "
                   "[--outcomes FILE] [--counter-every ROUNDS]");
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
    if (const auto timeout = line.option("--request-timeout"))
        s.requestTimeoutS = server::parseNumber("--request-timeout", *timeout, 1, 3600);
    s.anyAddress = line.flag("--any-address");
    s.recover = line.flag("--recover");
    s.outcomes = line.option("--outcomes").value_or("");
    if (const auto every = line.option("--counter-every"))
        s.counterEvery = server::parseNumber("--counter-every", *every, 0, 1'000'000);
    return s;
}

enum Kind { Settings_, Lookup, History, Charge, CounterRead, CounterUpdate, kKinds };
constexpr std::array<const char*, kKinds> kKindNames = {"settings", "lookup",       "history",
                                                        "charge",   "counter_read", "counter_update"};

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
    Statements(const std::string& id, std::int64_t number, const std::string& password)
        : m_id(id)
        , m_key(std::to_string(number)) {
        const std::time_t now = std::time(nullptr);
        const std::string lower = quoted(isoDate(now - 31 * 86400));
        const std::string upper = quoted(isoDate(now + 86400));
        settings.body = protocol::OpenRequest{"Select * From SYSDB", 0, "SYSDB", ""};
        lookup.body = protocol::OpenRequest{"Select * From GOGAEK\nWhere G_ID = " + quoted(id) +
                                                " and G_PASS = " + quoted(password),
                                            1, "GOGAEK", "G_COUNT"};
        history.body = protocol::OpenRequest{"Select * From SF_DB\nWhere SF_GUBUN = 'FAX' and SF_YN <> '대기' and "
                                             "SF_DATE > " +
                                                 lower + "and SF_DATE < " + upper + " And G_ID=" + quoted(id) +
                                                 "\nOrder By SF_DATE Desc,SF_TIME Desc",
                                             0, "SF_DB", "SF_COUNT"};
        chargeFor("/home/" + id + "/fax/견적서.jpg");
        counterRead.body =
            protocol::OpenRequest{"Select MAX_COUNT From MAXTABLEDB where TABLE_NAME = 'GOGAEK'", 0, "MAXTABLEDB", ""};
    }
    // The charge of a send whose row carries this memo.
    void chargeFor(const std::string& memo) {
        charge.body = protocol::BatchRequest{
            {"Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = " + m_key,
             "Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,SF_MEMO,SF_YN,SMS_DANGA,"
             "FAX_DANGA) Values( " +
                 quoted(m_key) + ',' + quoted(m_id) + ",'FAX', current_date, current_Time,'FAX','02-123-4567'," +
                 quoted(memo) + ",'전송', 0 ,100)"}};
    }
    const std::string& id() const { return m_id; }

    protocol::Request settings, lookup, history, charge, counterRead;

private:
    std::string m_id, m_key;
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

// The outcome log: one line per charge answered ("MS charge ok MEMO" or "MS charge error MEMO")
// and per request that failed ("MS KIND fail [MEMO]": no answer, so a charge's outcome is
// unknown), MS the wall clock in milliseconds since 1970, for lining up with the faults.
class OutcomeLog {
public:
    explicit OutcomeLog(const std::string& path) {
        if (path.empty())
            return;
        m_file.open(path, std::ios::trunc);
        if (!m_file)
            throw std::runtime_error("cannot write " + path);
    }
    bool enabled() const { return m_file.is_open(); }
    void write(Kind kind, const char* outcome, const std::string& memo) {
        if (!enabled())
            return;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        const std::lock_guard lock(m_mutex);
        m_file << ms << ' ' << kKindNames[kind] << ' ' << outcome;
        if (!memo.empty())
            m_file << ' ' << memo;
        m_file << '\n';
    }
    void close() {
        if (!enabled())
            return;
        m_file.close();
        if (!m_file)
            throw std::runtime_error("the outcome log could not be written whole");
    }

private:
    std::mutex m_mutex;
    std::ofstream m_file;
};

// One member's client: its pool of connections, taken in turn, one request at a time.
class SimulatedClient {
public:
    SimulatedClient(const Settings& s, int index, OutcomeLog& outcomes)
        : m_settings(s)
        , m_statements(memberId(index), 1000 + index, s.password)
        , m_source(s.anyAddress ? "" : "127.1." + std::to_string(index / 250) + "." + std::to_string(index % 250 + 1))
        , m_outcomes(outcomes)
        , m_think(s.thinkMs / 2, s.thinkMs * 3 / 2)
        , m_random(static_cast<unsigned>(index)) {
        openPool();
    }

    // After a failure: a new pool, tried every 200 ms until it opens or the run stops.
    void reopen(const std::atomic<bool>& stop) {
        while (!stop) {
            try {
                openPool();
                return;
            } catch (const std::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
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
            const std::string memo = kind == Charge && m_outcomes.enabled() ? nextMemo() : std::string();
            if (!memo.empty())
                m_statements.chargeFor(memo);
            try {
                auto answer = next().request(request);
                const auto spent = std::chrono::duration<float, std::micro>(Clock::now() - start).count();
                if (const auto error = testsupport::errorOf(answer)) {
                    reportError(std::string(kKindNames[kind]) + ": " + error->message);
                    ++tally.errors;
                    m_outcomes.write(kind, "error", memo);
                    return std::nullopt;
                }
                if (counted)
                    tally.micros[kind].push_back(spent);
                if (kind == Charge)
                    m_outcomes.write(kind, "ok", memo);
                return answer;
            } catch (const std::exception& e) {
                reportError(std::string(kKindNames[kind]) + ": " + e.what());
                ++tally.errors;
                m_outcomes.write(kind, "fail", memo);
                throw;
            }
        };
        step(Settings_, m_statements.settings);
        const auto login = step(Lookup, m_statements.lookup);
        if (!login)
            return;
        const std::vector<std::string> tickets = testsupport::ticketsOf(*login);
        m_statements.history.tickets = tickets;
        m_statements.charge.tickets = tickets;
        step(History, m_statements.history);
        step(Charge, m_statements.charge);
        if (m_settings.counterEvery == 0 || ++m_rounds % m_settings.counterEvery != 0)
            return;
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
    // Each connection is put to use at once (a settings read), as a pool opens one for the request
    // that needs it: faxdbd closes a connection that has sent no request within its first seconds.
    void openPool() {
        m_pool.clear();
        for (int i = 0; i < m_settings.poolSize; ++i) {
            m_pool.push_back(std::make_unique<testsupport::FaxdbdClient>(
                m_settings.host, m_settings.port, std::chrono::seconds(m_settings.requestTimeoutS), m_source));
            m_pool.back()->hello();
            if (const auto error = testsupport::errorOf(m_pool.back()->request(m_statements.settings)))
                throw std::runtime_error("the settings read failed: " + error->message);
        }
    }

    std::string nextMemo() { return "/home/" + m_statements.id() + "/fax/견적서_" + std::to_string(++m_sent) + ".jpg"; }

    testsupport::FaxdbdClient& next() {
        m_turn = (m_turn + 1) % m_pool.size();
        return *m_pool[m_turn];
    }

    const Settings& m_settings;
    Statements m_statements;
    const std::string m_source;
    OutcomeLog& m_outcomes;
    long m_sent = 0;
    long m_rounds = 0;
    std::vector<std::unique_ptr<testsupport::FaxdbdClient>> m_pool;
    std::size_t m_turn = 0;
    std::uniform_int_distribution<int> m_think;
    std::minstd_rand m_random;
};

float percentile(const std::vector<float>& sorted, int p) {
    return sorted.empty() ? 0.0f : sorted[std::min(sorted.size() - 1, sorted.size() * p / 100)];
}

std::atomic<bool> g_terminated{false};
extern "C" void onTerminate(int) {
    g_terminated = true;
}

void run(const Settings& s) {
    OutcomeLog outcomes(s.outcomes);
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
                client = std::make_unique<SimulatedClient>(s, i, outcomes);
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
                while (!stop) {
                    try {
                        client->round(tallies[static_cast<std::size_t>(i)], measuring, stop, s.thinkMs > 0);
                    } catch (const std::exception&) {
                        if (!s.recover)
                            throw;
                        client->reopen(stop);
                    }
                }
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
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.seconds));
    while (Clock::now() < end && !g_terminated)
        std::this_thread::sleep_for(std::min<Clock::duration>(end - Clock::now(), std::chrono::milliseconds(50)));
    measuring = false;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    for (auto& t : threads)
        t.join();
    outcomes.close();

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
        std::signal(SIGTERM, onTerminate);
        run(parse(argc, argv));
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "faxdbd_mixed: " << e.what() << '\n';
        return 1;
    }
}
