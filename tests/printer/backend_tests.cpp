/*
 * Tests the CUPS backend first through direct calls to its argument parsing and device listing,
 * then as a program run in a child process. Each program test has a temporary spool root, handed
 * over in TVRLFAX_SPOOL_ROOT. The print helper runs one job, waits for it to end and keeps its
 * stderr in m_messages; the test then compares the exit code, the message lines and the contents
 * of the user's folder. Refusal cases bring a function that spoils one part of the set-up before
 * the job is printed.
 */
#include "SpoolTestFiles.h"
#include "printer/Backend.h"
#include "printer/BackendExit.h"
#include "printer/JobTicket.h"
#include "tests/support/ChildProcess.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

using printer::BackendExit;
using printer::BackendJob;
using printer::parseBackendArgs;
using printertest::namesIn;
using printertest::testUser;

namespace {

// An expected value of nullopt means that the arguments must be refused.
struct ArgsCase {
    std::vector<std::string> args;
    std::optional<BackendJob> expected;
};

class BackendArgs : public testing::TestWithParam<ArgsCase> {};

TEST_P(BackendArgs, AreTheJobCupsdHandsOver) {
    EXPECT_EQ(parseBackendArgs(GetParam().args), GetParam().expected);
}

// The program name counts as an argument, so six are a job without a file name and seven a job
// with one; five and eight are refused. A job id has to be a number to its last character, which
// "12a" is not. An empty title is accepted, an empty user is not. The copies, "3" in the second
// row, have no place in the result.
INSTANTIATE_TEST_SUITE_P(Cases, BackendArgs,
                         testing::Values(ArgsCase{{"tvrlfax", "12", "kim", "보고서", "1", "fax-number=02"},
                                                  BackendJob{12, "kim", "보고서", "fax-number=02", {}}},
                                         ArgsCase{{"tvrlfax", "12", "kim", "", "3", "", "/var/spool/cups/d00012-001"},
                                                  BackendJob{12, "kim", "", "",
                                                             std::filesystem::path("/var/spool/cups/d00012-001")}},
                                         ArgsCase{{"tvrlfax", "12", "kim", "t", "1"}, std::nullopt},
                                         ArgsCase{{"tvrlfax", "12", "kim", "t", "1", "", "file", "more"}, std::nullopt},
                                         ArgsCase{{"tvrlfax", "12a", "kim", "t", "1", ""}, std::nullopt},
                                         ArgsCase{{"tvrlfax", "-3", "kim", "t", "1", ""}, std::nullopt},
                                         ArgsCase{{"tvrlfax", "", "kim", "t", "1", ""}, std::nullopt},
                                         ArgsCase{{"tvrlfax", "12", "", "t", "1", ""}, std::nullopt}));

TEST(BackendDevice, WithoutArgumentsItListsItsDevice) {
    std::ostringstream out;
    std::ostringstream messages;
    // The spool root does not exist, so listing the device must work without it.
    EXPECT_EQ(printer::runBackend({"tvrlfax"}, "/nonexistent", out, messages), 0);
    EXPECT_EQ(out.str(), "direct tvrlfax:/ \"TVRL Fax\" \"TVRL 팩스\"\n");
    EXPECT_EQ(messages.str(), "");
}

// The tvrlfax program run as cupsd runs it, on a spool root of the test's own.
class BackendProgram : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(root());
        // Set explicitly because create_directory is subject to the umask, and a root that others
        // may write would make the backend refuse every job.
        std::filesystem::permissions(root(), std::filesystem::perms(0755));
        ::setenv("TVRLFAX_SPOOL_ROOT", root().c_str(), 1);
        printertest::writeFile(m_temp.path() / "job.pdf", printertest::pdfBytes(5000));
    }
    void TearDown() override { ::unsetenv("TVRLFAX_SPOOL_ROOT"); }

    std::filesystem::path root() const { return m_temp.path() / "spool"; }
    std::filesystem::path userFolder() const { return root() / m_user.name; }

    // Runs the backend on a job of the user's; returns its exit code.
    int print(const std::string& user, const std::string& options, const std::string& title = "보고서",
              const std::string& file = "job.pdf") {
        const std::filesystem::path err = m_temp.path() / "stderr";
        // A run that writes no messages must not be judged by those of the run before it.
        std::filesystem::remove(err);
        testsupport::SpawnOptions spawn;
        spawn.stderrFile = err;
        spawn.stdoutFile = m_temp.path() / "stdout";
        const pid_t pid = testsupport::spawnChild(
            {TVRLFAX_BACKEND, "31", user, title, "1", options, (m_temp.path() / file).string()}, spawn);
        // The time limit turns a backend that hangs into a failed test instead of a stuck one.
        const int code = testsupport::waitOrKill(pid, std::chrono::seconds(30));
        m_messages = testsupport::readWholeFile(err);
        return code;
    }

    // The lines of the last run's messages that begin with `prefix`.
    int linesStartingWith(const std::string& prefix) const {
        // Counts a prefix at the start of a line and nowhere else, which is how cupsd tells
        // messages apart. Text quoted in the middle of an error line does not count.
        int count = 0;
        std::istringstream lines(m_messages);
        for (std::string line; std::getline(lines, line);)
            count += line.starts_with(prefix) ? 1 : 0;
        return count;
    }

    printertest::TempFolder m_temp;
    printertest::TestUser m_user = testUser();
    std::string m_messages;
};

TEST_F(BackendProgram, SpoolsTheJobIntoAFolderOnlyItsUserReachesAndWrites) {
    ASSERT_EQ(print(m_user.name, "copies=1 fax-number=0212345678"), 0) << m_messages;
    EXPECT_EQ(printertest::modeOf(userFolder()), 0700u);
    EXPECT_EQ(printertest::ownerOf(userFolder()), m_user.uid);
    const std::set<std::string> names = namesIn(userFolder());
    // Hidden names are included, so two means the ticket and its PDF, with no temporary file left
    // behind.
    ASSERT_EQ(names.size(), 2u);
    const std::string ticketName =
        *std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".job"); });
    // Cuts off the four characters of ".job"; the PDF must share the remaining stem.
    const std::string stem = ticketName.substr(0, ticketName.size() - 4);
    EXPECT_TRUE(names.contains(stem + ".pdf"));
    EXPECT_EQ(printertest::ownerOf(userFolder() / (stem + ".pdf")), m_user.uid);
    const auto ticket = printer::parseTicket(testsupport::readWholeFile(userFolder() / ticketName));
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->number, "0212345678");
    EXPECT_EQ(ticket->title, "보고서");
    EXPECT_EQ(ticket->cupsJobId, 31);
    EXPECT_EQ(testsupport::readWholeFile(userFolder() / (stem + ".pdf")), printertest::pdfBytes(5000));

    // The folder is kept for the next job.
    ASSERT_EQ(print(m_user.name, "", "fax:0311112222"), 0) << m_messages;
    // Two jobs with two files each: the second job neither replaced the first nor reused its stem.
    // It has no options and brings its number in the title.
    EXPECT_EQ(namesIn(userFolder()).size(), 4u);
}

// Declared ahead because RefusalCase holds a function taking the fixture, while the fixture takes
// RefusalCase as its parameter type.
class BackendRefusal;

struct RefusalCase {
    const char* what;
    // Runs after SetUp and before the job is printed, so it can change the spool root, the user's
    // folder or the job file.
    void (*prepare)(BackendRefusal&);
    std::string user; // empty: the test user
    BackendExit exit;
};

// The two accessors are public because the prepare functions are not members and cannot reach the
// protected ones of the base.
class BackendRefusal : public BackendProgram, public testing::WithParamInterface<RefusalCase> {
public:
    std::filesystem::path folder() const { return userFolder(); }
    std::filesystem::path base() const { return m_temp.path(); }
};

TEST_P(BackendRefusal, EndsWithItsCodeAndOneErrorLineAndWritesNothing) {
    const RefusalCase& row = GetParam();
    row.prepare(*this);
    SCOPED_TRACE(row.what);
    // Taken after prepare, so whatever that function created does not count as written by the
    // backend.
    const std::set<std::string> before = namesIn(root());
    const std::string user = row.user.empty() ? m_user.name : row.user;
    EXPECT_EQ(print(user, "fax-number=0212345678"), static_cast<int>(row.exit)) << m_messages;
    EXPECT_EQ(linesStartingWith("ERROR: "), 1) << m_messages;
    EXPECT_EQ(linesStartingWith("ATTR:"), 0) << m_messages;
    // At most the user's own folder, empty, is new: it is made before the job is read.
    std::set<std::string> after = namesIn(root());
    // Adding the user's name to both sets makes that folder optional: with nothing there before,
    // an empty root and a root holding just this folder both compare equal, while any other new
    // name fails.
    after.insert(m_user.name);
    std::set<std::string> expected = before;
    expected.insert(m_user.name);
    EXPECT_EQ(after, expected);
    // Listing follows a link, so in the link case this looks into its target. A folder that does
    // not exist lists as empty, so both checks also hold for cases that never create it.
    EXPECT_TRUE(namesIn(userFolder()).empty());
    EXPECT_TRUE(namesIn(base() / "elsewhere").empty());
}

void nothing(BackendRefusal&) {}

// The folder gets the right owner, so its permission bits are the one thing left to refuse. They
// are set after creation because the umask would otherwise clear some of them.
void makeUserFolder(BackendRefusal& test, std::filesystem::perms perms) {
    std::filesystem::create_directory(test.folder());
    ASSERT_EQ(::chown(test.folder().c_str(), testUser().uid, testUser().gid), 0);
    std::filesystem::permissions(test.folder(), perms);
}
void userFolderOthersMayWrite(BackendRefusal& test) {
    makeUserFolder(test, std::filesystem::perms(0777));
}
void userFolderItsGroupMayWrite(BackendRefusal& test) {
    makeUserFolder(test, std::filesystem::perms(0770));
}

void userFolderIsALink(BackendRefusal& test) {
    std::filesystem::create_directory(test.base() / "elsewhere");
    // The target is open to everyone, so writing through the link would succeed if the backend
    // followed it.
    std::filesystem::permissions(test.base() / "elsewhere", std::filesystem::perms(0777));
    std::filesystem::create_directory_symlink(test.base() / "elsewhere", test.folder());
}

void rootOthersMayWrite(BackendRefusal& test) {
    // The parent of the user's folder is the spool root itself.
    std::filesystem::permissions(test.folder().parent_path(), std::filesystem::perms(0777));
}

void jobIsNoPdf(BackendRefusal& test) {
    // Overwrites the job from SetUp with PostScript but keeps its name, so the refusal has to come
    // from the content and not from the ending.
    printertest::writeFile(test.base() / "job.pdf", "%!PS\nshowpage\n");
}

// Googletest allows no spaces in a test name, so the row's index is used and the readable text
// goes into the trace.
std::string caseName(const testing::TestParamInfo<RefusalCase>& row) {
    return "Case" + std::to_string(row.index);
}

// A fault that concerns one user or one job ends in Cancel. The spool root is shared by all users,
// and its fault is the one row that ends in Stop.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackendRefusal,
    testing::Values(RefusalCase{"an unknown user", nothing, "tvrl-no-such-user", BackendExit::Cancel},
                    // cupsd reads each line of a backend's messages as a message of its own.
                    RefusalCase{"an unknown user whose name carries a message", nothing, "ghost\nATTR: marker-levels=1",
                                BackendExit::Cancel},
                    RefusalCase{"a user folder others may write", userFolderOthersMayWrite, "", BackendExit::Cancel},
                    RefusalCase{"a user folder its group may write", userFolderItsGroupMayWrite, "",
                                BackendExit::Cancel},
                    RefusalCase{"a user folder that is a link", userFolderIsALink, "", BackendExit::Cancel},
                    RefusalCase{"a spool root others may write", rootOthersMayWrite, "", BackendExit::Stop},
                    RefusalCase{"a job that is no PDF", jobIsNoPdf, "", BackendExit::Cancel}),
    caseName);

TEST_F(BackendProgram, AUserFolderOfSomeoneElseIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    // Made by root and left that way, while the job is printed as nobody. The mode 0700 is what
    // the backend itself would set, so the owner is what is wrong.
    std::filesystem::create_directory(userFolder());
    std::filesystem::permissions(userFolder(), std::filesystem::perms(0700)); // root's own
    EXPECT_EQ(print(m_user.name, ""), static_cast<int>(BackendExit::Cancel)) << m_messages;
    EXPECT_TRUE(namesIn(userFolder()).empty());
}

TEST_F(BackendProgram, WrongArgumentsFailWithItsUsage) {
    testsupport::SpawnOptions spawn;
    spawn.stderrFile = m_temp.path() / "stderr";
    // Three arguments are neither the bare device query nor a whole job, so the program must print
    // its usage and fail.
    const pid_t pid = testsupport::spawnChild({TVRLFAX_BACKEND, "1", "kim"}, spawn);
    EXPECT_EQ(testsupport::waitOrKill(pid, std::chrono::seconds(30)), static_cast<int>(BackendExit::Failed));
    EXPECT_NE(testsupport::readWholeFile(m_temp.path() / "stderr").find("Usage: tvrlfax"), std::string::npos);
}

} // namespace
