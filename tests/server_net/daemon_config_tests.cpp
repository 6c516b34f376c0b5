// faxdbd's settings: flags, the config file, and which of them wins.

#include "server/net/DaemonConfig.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using server::DaemonConfig;
using server::parseDaemonArguments;

// Parsing an empty argument list yields the built-in defaults. The expected values are spelled out
// here, so changing a default has to be matched in this test.
TEST(DaemonConfig, DefaultsListenOnLoopbackWithTheEmbeddedDatabase) {
    const DaemonConfig config = parseDaemonArguments({});
    EXPECT_EQ(config.net.host, "127.0.0.1");
    EXPECT_EQ(config.net.port, 3351);
    EXPECT_EQ(config.database, "sqlite:faxdb.sqlite3");
    EXPECT_EQ(config.net.maxRequest, 1024u * 1024u);
    EXPECT_FALSE(config.showHelp);
}

// The list mixes "--name value" and "--name=value", so both forms run through one parse and a
// value taken from the wrong argument shows up as a wrong field.
TEST(DaemonConfig, ReadsEveryFlagInBothSpellings) {
    const DaemonConfig config = parseDaemonArguments({"--listen",
                                                      "[::1]:0",
                                                      "--database=postgresql://faxdb@localhost/fax",
                                                      "--timezone",
                                                      "Asia/Seoul",
                                                      "--allow",
                                                      "/etc/faxdbd/allow.txt",
                                                      "--max-connections=5",
                                                      "--max-db-connections",
                                                      "3",
                                                      "--idle-timeout",
                                                      "60",
                                                      "--io-timeout=2",
                                                      "--max-request",
                                                      "4096",
                                                      "--threads",
                                                      "8",
                                                      "--max-large-opens",
                                                      "6",
                                                      "--max-large-opens-per-member=1",
                                                      "--max-large-opens-per-address",
                                                      "3",
                                                      "--registrations-per-address",
                                                      "0",
                                                      "--registrations-per-hour=50",
                                                      "--help"});
    // "[::1]:0" must lose its brackets: the colons inside them belong to the host, and only the
    // one after "]" starts the port.
    EXPECT_EQ(config.net.host, "::1");
    EXPECT_EQ(config.net.port, 0);
    EXPECT_EQ(config.database, "postgresql://faxdb@localhost/fax");
    EXPECT_EQ(config.timezone, "Asia/Seoul");
    EXPECT_EQ(config.allowListPath, "/etc/faxdbd/allow.txt");
    EXPECT_EQ(config.net.maxConnections, 5u);
    EXPECT_EQ(config.maxDatabaseConnections, 3u);
    // Time-outs are given as bare numbers and count seconds, so "60" becomes seconds(60).
    EXPECT_EQ(config.net.idleTimeout, std::chrono::seconds(60));
    EXPECT_EQ(config.net.ioTimeout, std::chrono::seconds(2));
    EXPECT_EQ(config.net.maxRequest, 4096u);
    EXPECT_EQ(config.net.threads, 8u);
    EXPECT_EQ(config.maxLargeOpens, 6u);
    EXPECT_EQ(config.maxLargeOpensPerMember, 1u);
    EXPECT_EQ(config.maxLargeOpensPerAddress, 3u);
    // Zero is a valid value here, unlike for --threads, where a later test expects "0" to be
    // refused.
    EXPECT_EQ(config.registrationsPerAddress, 0u);
    EXPECT_EQ(config.registrationsPerHour, 50u);
    // --help takes no value and does not throw; it only sets showHelp, and the settings given
    // before it are still filled in.
    EXPECT_TRUE(config.showHelp);
}

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "faxdbd-config-XXXXXX").string();
        // mkdtemp replaces the X's inside pattern itself, so the real directory name is known only
        // after the call. If it fails, ASSERT leaves SetUp and GoogleTest skips the test body.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string write(const std::string& text) {
        const auto path = m_dir / "faxdbd.conf";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the parser opens it.
        std::ofstream(path) << text;
        return path.string();
    }
    std::filesystem::path m_dir;
};

TEST_F(ConfigFile, SetsTheSameNamesAndTheCommandLineWins) {
    // Covers a comment, a blank line, "=" with and without spaces, and one CRLF ending whose "\r"
    // must not end up in the database value.
    const std::string path = write("# operator settings\n"
                                   "listen = 0.0.0.0:4000\n"
                                   "\n"
                                   "database=sqlite:/srv/fax.sqlite3\r\n"
                                   "threads = 3\n");
    // --threads stands before --config on purpose: 5 must beat the file's 3 even though the file
    // is named later.
    const DaemonConfig config = parseDaemonArguments({"--threads", "5", "--config", path});
    EXPECT_EQ(config.net.host, "0.0.0.0");
    EXPECT_EQ(config.net.port, 4000);
    EXPECT_EQ(config.database, "sqlite:/srv/fax.sqlite3");
    EXPECT_EQ(config.net.threads, 5u);
}

TEST_F(ConfigFile, NamesTheFileAndLineOfABadSetting) {
    // The first line is valid and the second is not, so the expected ":2:" shows that lines are
    // counted from 1.
    const std::string path = write("listen = 127.0.0.1:3351\nthreads = many\n");
    try {
        parseDaemonArguments({"--config", path});
        FAIL() << "accepted a bad setting";
    } catch (const server::UsageError& e) {
        EXPECT_NE(std::string(e.what()).find(path + ":2: threads"), std::string::npos) << e.what();
    }
}

TEST(DaemonConfig, RefusesBadArgumentsWithATextThatSaysWhy) {
    // Each case pairs arguments with a fragment of the expected message. 70000 exceeds the highest
    // port, 65535; "10x" starts as a number but has a trailing letter; a missing and an empty
    // database value give the same text.
    const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
        {{"--listen", "localhost"}, "HOST:PORT"},
        {{"--listen", "127.0.0.1:70000"}, "listen port"},
        {{"--threads", "0"}, "threads"},
        {{"--max-connections", "10x"}, "max-connections"},
        {{"--idle-timeout", "-1"}, "idle-timeout"},
        {{"--max-request", "1"}, "max-request"},
        {{"--bogus", "1"}, "unknown setting bogus"},
        {{"--database"}, "database needs a value"},
        {{"--database="}, "database needs a value"},
        {{"stray"}, "unexpected argument stray"},
        {{"--config", "/nonexistent/faxdbd.conf"}, "cannot read the config file"},
    };
    for (const auto& [args, expected] : cases) {
        try {
            parseDaemonArguments(args);
            // ADD_FAILURE records the failure and lets the loop go on, so one accepted case does
            // not hide the others.
            ADD_FAILURE() << "accepted " << args.front();
        } catch (const server::UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
}

TEST(DaemonConfig, DefaultsTheAllowListBesideTheProgramAndTheZoneToTheSystems) {
    DaemonConfig config = parseDaemonArguments({});
    ::setenv("TZ", "Asia/Seoul", 1);
    // The config was parsed before TZ was set, so the zone must be picked up by this call.
    server::resolveDefaults(config);
    ::unsetenv("TZ");
    EXPECT_EQ(config.timezone, "Asia/Seoul");
    // The running program is the test binary, so the list is expected in its directory, whatever
    // the working directory is.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(config.allowListPath, (exe.parent_path() / "faxdbd-allowlist.txt").string());

    // Values given explicitly survive resolveDefaults, and a relative path stays as written
    // instead of being joined to the program's directory.
    DaemonConfig given = parseDaemonArguments({"--timezone", "UTC", "--allow", "here.txt"});
    server::resolveDefaults(given);
    EXPECT_EQ(given.timezone, "UTC");
    EXPECT_EQ(given.allowListPath, "here.txt");
}

} // namespace
