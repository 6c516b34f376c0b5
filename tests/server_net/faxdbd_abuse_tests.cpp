// faxdbd against clients that try to take it away from the others: connections that hold every
// place, floods of refused statements, key files others can read. Other client machines are other
// loopback addresses (127.0.0.x).

#include "tests/support/ChildProcess.h"
#include "tests/support/DemoMember.h"
#include "tests/support/FaxdbdClient.h"
#include "tests/support/FaxdbdProcess.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::errorOf;
using testsupport::FaxdbdClient;
using testsupport::FaxdbdProcess;

std::string address(int last) {
    return "127.0.0." + std::to_string(last);
}

// A client from `from` that has said hello and looked the demo member up, or an error's text.
std::unique_ptr<FaxdbdClient> working(const FaxdbdProcess& server, const std::string& from, std::string& error) {
    auto client = std::make_unique<FaxdbdClient>(server.host(), server.port(), std::chrono::seconds(10), from);
    try {
        client->hello();
        if (const auto refused = errorOf(client->open(testsupport::kDemoLogin, 1, "GOGAEK", "G_COUNT")))
            error = refused->message;
    } catch (const std::exception& e) {
        error = e.what();
    }
    return client;
}

// 255 connections from two addresses that looked a member up once and then do nothing take their
// addresses' shares only: every client from another address is served.
TEST(FaxdbdPlaces, TwoAddressesHoldingConnectionsLeaveNoOtherClientBusy) {
    FaxdbdProcess server;
    std::vector<std::unique_ptr<FaxdbdClient>> held;
    int refusedAttackers = 0;
    for (int i = 0; i < 255; ++i) {
        std::string error;
        held.push_back(working(server, address(2 + i % 2), error));
        refusedAttackers += error.empty() ? 0 : 1;
    }
    EXPECT_GE(refusedAttackers, 255 - 2 * 16) << "the default share of an address is 16";
    for (int other = 10; other < 40; ++other) {
        std::string error;
        const auto client = working(server, address(other), error);
        EXPECT_EQ(error, "") << "a client from " << address(other) << " was turned away";
    }
}

// When every place is taken, the connection that has been quiet longest at the address with the
// most gives way to a newcomer from an address with fewer; a newcomer from the busiest address, or
// one whose address would then have as many, is answered Busy.
TEST(FaxdbdPlaces, WhenFullTheQuietestConnectionOfTheBusiestAddressGivesWay) {
    FaxdbdProcess server(testsupport::withFlags({"--max-connections", "8", "--max-per-address", "5"}));
    std::string error;
    std::vector<std::unique_ptr<FaxdbdClient>> busiest;
    for (int i = 0; i < 5; ++i)
        busiest.push_back(working(server, address(2), error));
    std::vector<std::unique_ptr<FaxdbdClient>> second;
    for (int i = 0; i < 3; ++i)
        second.push_back(working(server, address(3), error));
    ASSERT_EQ(error, "");
    // The first of the busiest address is the quietest once the others have asked again.
    for (std::size_t i = 1; i < busiest.size(); ++i)
        ASSERT_FALSE(errorOf(busiest[i]->open(testsupport::kDemoLogin, 1, "GOGAEK", "G_COUNT")).has_value());

    const auto newcomer = working(server, address(4), error);
    EXPECT_EQ(error, "") << "the newcomer was turned away";
    EXPECT_TRUE(busiest.front()->waitForClose()) << "the quietest connection did not give way";
    for (std::size_t i = 1; i < busiest.size(); ++i)
        EXPECT_FALSE(errorOf(busiest[i]->open(testsupport::kDemoLogin, 1, "GOGAEK", "G_COUNT")).has_value());

    // Now 4, 3 and 1: another from 127.0.0.2 has its own share left but nobody gives way to it.
    const auto fromBusiest = working(server, address(2), error);
    EXPECT_NE(error.find("limit"), std::string::npos) << error;
    error.clear();
    // 127.0.0.3 would have 4 as 127.0.0.2 has: no place changes hands.
    const auto fromSecond = working(server, address(3), error);
    EXPECT_NE(error.find("limit"), std::string::npos) << error;
    EXPECT_NE(server.log().find("gave this quiet one to a newcomer"), std::string::npos) << server.log();
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// One client's refused statements take its address's log budget only: a few lines, then a line that
// counts the rest; a refusal from another address is still logged.
TEST(FaxdbdLog, AFloodOfRefusalsFromOneAddressGivesAFewLinesAndACount) {
    FaxdbdProcess server(testsupport::withFlags({"--log-per-address", "10"}));
    FaxdbdClient flooder(server.host(), server.port(), std::chrono::seconds(10), address(2));
    flooder.hello();
    constexpr int kRefusals = 300;
    for (int i = 0; i < kRefusals; ++i)
        ASSERT_EQ(errorOf(flooder.execute("Delete From GOGAEK"))->code, protocol::ErrorCode::Refused);
    // The count is written with the first line after it is a few seconds old.
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    FaxdbdClient other(server.host(), server.port(), std::chrono::seconds(10), address(3));
    other.hello();
    ASSERT_EQ(errorOf(other.execute("Delete From GOGAEK"))->code, protocol::ErrorCode::Refused);

    const std::string log = server.log();
    EXPECT_EQ(count(log, "refused a statement"), 11u) << log;
    EXPECT_NE(log.find(std::to_string(kRefusals - 10) + " lines from 127.0.0.2 left out in the last"),
              std::string::npos)
        << log;
}

// A key file that other users can read is refused at start with what to do about it.
TEST(FaxdbdKeys, RefusesKeyFilesThatOthersCanRead) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("faxdbd-keys-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    const auto key = folder / "key";
    std::ofstream(key) << std::string(64, 'a') << '\n';
    using std::filesystem::perms;
    const std::vector<std::pair<std::vector<std::string>, perms>> cases = {
        {{"--ticket-key", key.string()}, perms::owner_read | perms::owner_write | perms::others_read},
        {{"--ticket-key", key.string()}, perms::owner_read | perms::group_read},
        {{"--tls-cert", (folder / "cert").string(), "--tls-key", key.string()},
         perms::owner_read | perms::owner_write | perms::group_read},
    };
    for (const auto& [flags, mode] : cases) {
        std::filesystem::permissions(key, mode);
        const auto log = folder / "faxdbd.log";
        std::filesystem::remove(log);
        std::vector<std::string> argv{FAXDBD_PATH, "--listen", "127.0.0.1:0", "--database",
                                      "sqlite:" + (folder / "none.sqlite3").string()};
        argv.insert(argv.end(), flags.begin(), flags.end());
        testsupport::SpawnOptions spawn;
        spawn.stderrFile = log;
        const int exitCode = testsupport::waitOrKill(testsupport::spawnChild(argv, spawn), std::chrono::seconds(20));
        const std::string said = testsupport::readWholeFile(log);
        EXPECT_EQ(exitCode, 1) << said;
        EXPECT_NE(said.find("can be read by other users"), std::string::npos) << said;
        EXPECT_NE(said.find("chmod 600 " + key.string()), std::string::npos) << said;
    }
    std::filesystem::remove_all(folder);
}

} // namespace
