// Measures two promises of the client data layer against a real faxdbd on loopback:
//  1. a member lookup through OpenTable costs at most 10% more than the same request made with
//     the raw protocol (medians of single round trips, alternated so that both see the same load);
//  2. a 100,000-row open holds at most twice the raw bytes of its values.
// Prints the figures and exits 1 when a bound is missed.
#include "BenchDatabase.h"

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
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = bench::kSendRows;
constexpr int kLookups = 5000;

const char* const kLookupWhere = "G_ID = 'member01' and G_PASS = 'pass01'";
const char* const kHistoryWhere =
    "SF_GUBUN = 'FAX' and SF_YN <> '대기' and SF_DATE > '2026-01-01' and SF_DATE < '2027-01-01' And G_ID = 'member01'";

double medianMicros(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double timeOne(const std::function<void()>& call) {
    const auto start = Clock::now();
    call();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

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

    TDM0 dm0(settingsFor(server));
    TDM1 dm1(dm0);
    testsupport::FaxdbdClient raw(server.host(), server.port());
    raw.hello();

    const std::string rawSql = std::string("Select * From GOGAEK\nWhere ") + kLookupWhere + "\n";
    const auto rawLookup = [&] {
        const protocol::Response r = raw.open(rawSql, 1, "GOGAEK", "G_COUNT");
        if (!std::holds_alternative<protocol::ResultSet>(r.body))
            throw std::runtime_error("the raw lookup was refused");
    };
    const auto clientLookup = [&] {
        OpenTable(dm1.GoQ, "GOGAEK", "G_COUNT", "*", kLookupWhere, "", 1);
        if (!dm1.GoQ.isOpen() || dm1.GoQ.recordCount() != 1)
            throw std::runtime_error("the client lookup failed");
    };
    std::vector<double> rawTimes, clientTimes;
    for (int i = 0; i < kLookups / 10; ++i) { // warm-up
        rawLookup();
        clientLookup();
    }
    for (int i = 0; i < kLookups; ++i) {
        if (i % 2 == 0) {
            rawTimes.push_back(timeOne(rawLookup));
            clientTimes.push_back(timeOne(clientLookup));
        } else {
            clientTimes.push_back(timeOne(clientLookup));
            rawTimes.push_back(timeOne(rawLookup));
        }
    }
    const double rawMedian = medianMicros(rawTimes);
    const double clientMedian = medianMicros(clientTimes);
    const double overhead = clientMedian / rawMedian - 1.0;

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
    std::printf("member lookup, median of %d round trips each:\n", kLookups);
    std::printf("  raw protocol   %8.1f us\n  OpenTable      %8.1f us\n  overhead       %+7.1f %%  (bound +10 %%) %s\n",
                rawMedian, clientMedian, overhead * 100.0, lookupOk ? "ok" : "MISSED");
    std::printf("open of %d send rows (%.0f ms):\n", kRows, openMs);
    std::printf("  value bytes    %10zu\n  held bytes     %10zu\n  ratio          %10.2f   (bound 2.00) %s\n", values,
                held, memoryRatio, memoryOk ? "ok" : "MISSED");
    return lookupOk && memoryOk ? 0 : 1;
}
