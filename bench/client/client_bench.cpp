// Measures two promises of the client data layer against a real faxdbd on loopback:
//  1. a member lookup through OpenTable costs at most 10% more than the same request made with
//     the raw protocol: the median, over many batches, of the ratio of the two sides' median
//     round trips in that batch;
//  2. a 100,000-row open holds at most twice the raw bytes of its values.
// Prints the figures (with p50/p99 per side and the CPU spent) and exits 1 when a bound is missed.
#include "BenchDatabase.h"
#include "BenchStats.h"
#include "data/DB_Utils.h"
#include "data/DM0_Prg.h"
#include "data/DM1_Prg.h"
#include "platform/dialogs/Dialogs.h"
#include "tests/support/FaxdbdClient.h"
#include "tests/support/FaxdbdProcess.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::median;
using bench::percentile;
using bench::processCpuMs;

constexpr int kRows = bench::kSendRows;

// faxdbd puts each connection on an event loop (a thread) of its own, and where the scheduler
// places that thread against the client's moves a round trip between about 30 and 110 us. So each
// batch gives each side a fresh connection, and only one is open at a time: with both open, the one
// connected second came out the fast one in nearly every batch. Many short batches, each side's
// block right after the other's (which goes first alternating), and the median of the per-batch
// ratios: placements and bursts of load fall on both sides alike.
constexpr int kBatches = 800;
constexpr int kWarmUps = 10;         // per side and batch, not recorded
constexpr int kLookupsPerBatch = 25; // per side and batch, recorded

const char* const kLookupWhere = "G_ID = 'member01' and G_PASS = 'pass01'";
const char* const kHistoryWhere =
    "SF_GUBUN = 'FAX' and SF_YN <> '대기' and SF_DATE > '2026-01-01' and SF_DATE < '2027-01-01' And G_ID = 'member01'";

// One side's lookups: the wall time of each, its median per batch, and the CPU this process spent
// on them (read outside the timed span, so the reading is not timed).
class Side {
public:
    // One batch on a connection of its own: warm-up, then the recorded round trips.
    void runBatch(const std::function<void()>& lookup) {
        for (int i = 0; i < kWarmUps; ++i)
            lookup();
        std::vector<double> batch;
        for (int i = 0; i < kLookupsPerBatch; ++i) {
            const double cpu = processCpuMs();
            const auto start = Clock::now();
            lookup();
            batch.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            m_cpuMs += processCpuMs() - cpu;
        }
        m_all.insert(m_all.end(), batch.begin(), batch.end());
        m_batchMedians.push_back(median(std::move(batch)));
    }

    const std::vector<double>& batchMedians() const { return m_batchMedians; }

    void print(const char* name) const {
        std::printf("  %-14s p50 %6.1f us  p99 %6.1f us  batch medians %6.1f .. %6.1f  bench CPU %4.1f us per lookup\n",
                    name, percentile(m_all, 50), percentile(m_all, 99),
                    *std::min_element(m_batchMedians.begin(), m_batchMedians.end()),
                    *std::max_element(m_batchMedians.begin(), m_batchMedians.end()),
                    m_cpuMs * 1e3 / static_cast<double>(m_all.size()));
    }

private:
    std::vector<double> m_all;
    std::vector<double> m_batchMedians;
    double m_cpuMs = 0;
};

// The bytes of the values themselves: 8 per number, 4 per date or time, the text's bytes.
std::size_t valueBytes(const protocol::ResultSet& rs) {
    std::size_t total = 0;
    for (std::size_t r = 0; r < rs.rowCount(); ++r)
        for (std::size_t c = 0; c < rs.columns().size(); ++c)
            total += std::visit(
                [](const auto& v) -> std::size_t {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::monostate>)
                        return 0;
                    else if constexpr (std::is_same_v<T, std::string_view>)
                        return v.size();
                    else if constexpr (std::is_same_v<T, protocol::Date> || std::is_same_v<T, protocol::TimeOfDay>)
                        return 4;
                    else
                        return 8;
                },
                rs.value(r, c));
    return total;
}

remotequery::ConnectionSettings settingsFor(const testsupport::FaxdbdProcess& server) {
    remotequery::ConnectionSettings s;
    s.address = QString::fromStdString(server.host());
    s.port = server.port();
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    platform::ScopedRecordingDialogs dialogs;

    QTemporaryDir folder;
    const std::string url = bench::seededSqliteDatabase(folder);
    testsupport::FaxdbdProcess server({.database = url, .demo = false, .extraArgs = {}});

    const std::string rawSql = std::string("Select * From GOGAEK\nWhere ") + kLookupWhere + "\n";
    const auto rawLookup = [&](testsupport::FaxdbdClient& raw) {
        const protocol::Response r = raw.open(rawSql, 1, "GOGAEK", "G_COUNT");
        if (!std::holds_alternative<protocol::ResultSet>(r.body))
            throw std::runtime_error("the raw lookup was refused");
    };
    const auto clientLookup = [](TDM1& dm1) {
        OpenTable(dm1.GoQ, "GOGAEK", "G_COUNT", "*", kLookupWhere, "", 1);
        if (!dm1.GoQ.isOpen() || dm1.GoQ.recordCount() != 1)
            throw std::runtime_error("the client lookup failed");
    };

    Side rawSide, clientSide;
    const auto rawBatch = [&] {
        testsupport::FaxdbdClient raw(server.host(), server.port());
        raw.hello();
        rawSide.runBatch([&] { rawLookup(raw); });
    };
    const auto clientBatch = [&] {
        TDM0 batchDm0(settingsFor(server));
        TDM1 batchDm1(batchDm0);
        clientSide.runBatch([&] { clientLookup(batchDm1); });
    };
    const double cpuBefore = processCpuMs();
    const auto lookupsStart = Clock::now();
    for (int batch = 0; batch < kBatches; ++batch) {
        if (batch % 2 == 0) {
            rawBatch();
            clientBatch();
        } else {
            clientBatch();
            rawBatch();
        }
    }
    const double lookupsSeconds = std::chrono::duration<double>(Clock::now() - lookupsStart).count();
    const double lookupsCpuSeconds = (processCpuMs() - cpuBefore) / 1e3;
    std::vector<double> ratios;
    for (int batch = 0; batch < kBatches; ++batch)
        ratios.push_back(clientSide.batchMedians()[batch] / rawSide.batchMedians()[batch]);
    const double overhead = median(ratios) - 1.0;

    TDM0 dm0(settingsFor(server));
    TDM1 dm1(dm0);
    clientLookup(dm1); // also the member's ticket, which the history open needs
    // The two sides must send the same text, or the comparison means nothing.
    if (dm1.GoQ.lastSentSql().toStdString() != rawSql) {
        std::fprintf(stderr, "the two sides send different texts:\n%s\n%s\n", qPrintable(dm1.GoQ.lastSentSql()),
                     rawSql.c_str());
        return 2;
    }

    const auto openStart = Clock::now();
    OpenTable(dm1.SF_DBQ, "SF_DB", "SF_COUNT", "*", kHistoryWhere, "SF_DATE Desc,SF_TIME Desc", 0);
    const double openMs = std::chrono::duration<double, std::milli>(Clock::now() - openStart).count();
    if (!dm1.SF_DBQ.isOpen() || dm1.SF_DBQ.recordCount() != kRows) {
        std::fprintf(stderr, "the 100,000-row open failed\n%s\n", server.log().c_str());
        return 2;
    }
    const protocol::ResultSet& rows = dm1.SF_DBQ.resultSet();
    const std::size_t values = valueBytes(rows);
    const std::size_t held = rows.heldBytes();
    const double memoryRatio = static_cast<double>(held) / static_cast<double>(values);

    const bool lookupOk = overhead <= 0.10;
    const bool memoryOk = memoryRatio <= 2.0;
    std::printf("member lookup, %d batches of %d round trips per side, each side on a fresh connection of its "
                "own, one open at a time, which side goes first alternating:\n",
                kBatches, kLookupsPerBatch);
    rawSide.print("raw protocol");
    clientSide.print("OpenTable");
    std::printf("  OpenTable/raw, per batch    median %.3f  range %.3f .. %.3f\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("  overhead       %+7.1f %%  (bound +10 %%) %s\n", overhead * 100.0, lookupOk ? "ok" : "MISSED");
    std::printf("  bench process  %.2f s CPU in %.2f s, connections and warm-ups included\n", lookupsCpuSeconds,
                lookupsSeconds);
    std::printf("open of %d send rows (%.0f ms):\n", kRows, openMs);
    std::printf("  value bytes    %10zu\n  held bytes     %10zu\n  ratio          %10.2f   (bound 2.00) %s\n", values,
                held, memoryRatio, memoryOk ? "ok" : "MISSED");
    return lookupOk && memoryOk ? 0 : 1;
}
