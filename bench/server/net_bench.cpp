// Where a member lookup's time goes: the network front alone (a trivial handler) and the query
// service alone (no network), next to the whole path through both.

#include "server/db/Database.h"
#include "server/db/QueryService.h"
#include "server/db/Schema.h"
#include "server/net/NetServer.h"
#include "tests/support/DemoMember.h"
#include "tests/support/FaxdbdClient.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <future>
#include <unistd.h>

namespace {

// The one request that all three benchmarks send, so that their times can be set against each
// other.
protocol::Request memberLookup() {
    protocol::Request r;
    r.body = protocol::OpenRequest{testsupport::kDemoLogin, 1, "GOGAEK", "G_COUNT"};
    return r;
}

// A demo SQLite database in a private folder, removed afterwards.
class DemoDatabase {
public:
    DemoDatabase() {
        std::string pattern = (std::filesystem::temp_directory_path() / "faxdbd-bench-XXXXXX").string();
        // mkdtemp writes the folder's final name over the XXXXXX in place, so it needs a mutable
        // buffer, and m_dir can be taken from pattern only after it has succeeded.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder");
        m_dir = pattern;
        // Creates the file, then the tables, then the rows, each step needing the one before. The
        // handle is local to the constructor: a service gets only url() and opens the database by
        // itself.
        auto db = server::openDatabase(url(), server::OpenMode::Create);
        server::createSchema(*db);
        server::addDemoData(*db);
    }
    ~DemoDatabase() { std::filesystem::remove_all(m_dir); }
    std::string url() const { return "sqlite:" + (m_dir / "fax.sqlite3").string(); }

private:
    std::filesystem::path m_dir;
};

server::ServiceOptions serviceOptions(const DemoDatabase& db) {
    return {db.url(), "UTC", FAXDBD_ALLOWLIST, 16, "", server::TicketBook::kDefaultLifetime};
}

// NetServer on an ephemeral loopback port for the length of one benchmark.
class RunningServer {
public:
    // run() occupies a thread of its own, leaving the benchmark's thread free to be the client.
    // m_server is declared before m_done because that thread uses it from the start.
    explicit RunningServer(server::RequestHandler handler, unsigned threads = 0)
        : m_server(options(threads), std::move(handler))
        , m_done(std::async(std::launch::async, [this] { m_server.run(); })) {}
    // After stop(), the members go in reverse order: the future from std::async waits in its
    // destructor until run() has returned, and only then is m_server destroyed. Without stop()
    // that wait would have nothing to end it.
    ~RunningServer() { m_server.stop(); }
    std::uint16_t port() const { return m_server.localEndpoint().port(); }

private:
    static server::NetOptions options(unsigned threads) {
        server::NetOptions o;
        // Port 0 lets the system pick a free port; port() reads back which one it was.
        o.port = 0;
        o.threads = threads;
        return o;
    }
    server::NetServer m_server;
    std::future<void> m_done;
};

// Connecting and the hello stay outside the timed loop. One connection sends one request at a
// time, so the result is the latency of a round trip, not the throughput under load.
void roundTrips(benchmark::State& state, std::uint16_t port) {
    testsupport::FaxdbdClient client("127.0.0.1", port);
    client.hello();
    const protocol::Request request = memberLookup();
    for (auto _ : state)
        benchmark::DoNotOptimize(client.request(request));
}

void BM_NetFrontWithTrivialHandler(benchmark::State& state) {
    protocol::ResultSet row({{"G_ID", protocol::ColumnType::Text}});
    row.appendText("member01");
    row.endRow();
    // The handler holds row by reference, so row has to be declared before the server and thus
    // outlive it.
    RunningServer server(server::blockingHandler([&row](const protocol::Request&) { return protocol::Response{row}; }),
                         static_cast<unsigned>(state.range(0)));
    roundTrips(state, server.port());
}
// Argument: worker threads (NetOptions::threads), which also sets how many I/O threads there are.
BENCHMARK(BM_NetFrontWithTrivialHandler)->Arg(2)->Arg(8)->Arg(16)->UseRealTime();

void BM_QueryServiceMemberLookup(benchmark::State& state) {
    DemoDatabase db;
    server::QueryService service(serviceOptions(db));
    const protocol::Request request = memberLookup();
    for (auto _ : state)
        benchmark::DoNotOptimize(service.handle(request));
}
BENCHMARK(BM_QueryServiceMemberLookup);

void BM_WholeMemberLookup(benchmark::State& state) {
    DemoDatabase db;
    server::QueryService service(serviceOptions(db));
    // Declared last and so destroyed first: the handler refers to service, and service works on
    // the files that db removes.
    RunningServer server(
        server::RequestHandler{[&service](const protocol::Request& r, const server::RowChunkSink& chunks) {
                                   return service.answer(r, chunks);
                               },
                               service.blocks()});
    roundTrips(state, server.port());
}
// Wall-clock time, since much of the work runs on the server's threads while the measuring thread
// waits.
BENCHMARK(BM_WholeMemberLookup)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
