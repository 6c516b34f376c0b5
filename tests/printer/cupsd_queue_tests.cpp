/*
 * Prints through a real cupsd, started anew for each test, and checks what arrives in the spool.
 * SetUp makes the spool root, starts the server, adds the queue with its script and creates a
 * two-page PDF. A test sends it with print, which returns once lp has accepted the job, so it has
 * to call waitForJobEnd before looking at the folder. onlyJob then reads the ticket and the page
 * count back. Without root the tests are skipped.
 */
#include "SpoolTestFiles.h"
#include "printer/JobTicket.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CupsdServer.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <unistd.h>

using printertest::namesIn;

namespace {

namespace fs = std::filesystem;

// The fax queue added by its install script to a cupsd of the test's own, printed to with lp.
class CupsdFaxQueue : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test meets an m_cupsd that
        // was never created.
        if (::geteuid() != 0)
            GTEST_SKIP() << "cupsd runs the backend as root only when it runs as root itself; CI runs these as root";
        fs::permissions(m_temp.path(), fs::perms(0755)); // cupsd's filters run as lp
        fs::create_directory(spoolRoot());
        // Stated explicitly so that the umask has no say: the backend refuses a root that others
        // may write.
        fs::permissions(spoolRoot(), fs::perms(0755));
        m_cupsd = std::make_unique<testsupport::CupsdServer>(m_temp.path() / "cupsd", spoolRoot());
        ASSERT_EQ(queueScript("add"), 0) << m_output;
        // Ghostscript draws the document from PostScript, with each showpage ending a page, so two
        // pages come out. The text starts at 72, 720 points, one inch from the left and ten from
        // the bottom.
        ASSERT_EQ(testsupport::waitOrKill(
                      testsupport::spawnChild({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                                               "-sOutputFile=" + pdf().string(), "-c",
                                               "/Helvetica findfont 24 scalefont setfont 72 720 moveto (page 1) show "
                                               "showpage 72 720 moveto (page 2) show showpage"},
                                              errorsTo("gs.err")),
                      std::chrono::seconds(60)),
                  0);
    }

    fs::path spoolRoot() const { return m_temp.path() / "spool"; }
    fs::path pdf() const { return m_temp.path() / "two.pdf"; }
    fs::path userFolder() const { return spoolRoot() / m_user.name; }

    testsupport::SpawnOptions errorsTo(const char* name) const {
        testsupport::SpawnOptions spawn;
        spawn.stderrFile = m_temp.path() / name;
        return spawn;
    }

    int queueScript(const char* action) { return m_cupsd->queueScript(action, &m_output); }

    // Prints the two pages as `user` with these lp arguments; the job's id, 0 when lp refused it.
    int print(const std::string& user, const std::vector<std::string>& arguments) {
        return m_cupsd->print(user, arguments, pdf(), &m_output);
    }

    // The one job in the user's folder: its ticket, and the PDF's page count as pdfinfo reads it.
    struct Spooled {
        printer::JobTicket ticket;
        std::string pages;
    };
    // Gives nothing unless the folder holds exactly two names, the ticket can be parsed and the
    // PDF has the same stem. A leftover file or a second job therefore makes a test fail as surely
    // as a missing one.
    std::optional<Spooled> onlyJob() const {
        const std::set<std::string> names = namesIn(userFolder());
        if (names.size() != 2)
            return std::nullopt;
        const std::string ticketName = *names.begin(); // STEM.job before STEM.pdf
        const std::string stem = ticketName.substr(0, ticketName.size() - printer::kTicketSuffix.size());
        const auto ticket = printer::parseTicket(testsupport::readWholeFile(userFolder() / ticketName));
        if (!ticket || !names.contains(stem + ".pdf"))
            return std::nullopt;
        testsupport::SpawnOptions spawn = errorsTo("pdfinfo.err");
        spawn.stdoutFile = m_temp.path() / "pdfinfo.out";
        // Without this, a pdfinfo that fails to start could leave the page count of an earlier
        // call to be read.
        fs::remove(spawn.stdoutFile);
        testsupport::waitOrKill(testsupport::spawnChild({"pdfinfo", (userFolder() / (stem + ".pdf")).string()}, spawn),
                                std::chrono::seconds(30));
        const std::string info = testsupport::readWholeFile(spawn.stdoutFile);
        const std::size_t at = info.find("Pages:");
        // Skips the six characters of "Pages:" and the padding after them, so "Pages:   2" gives
        // "2". When the label is missing, at + 6 wraps round to 5 and the start found from there
        // goes unused, as the result is then an empty string.
        const std::size_t start = info.find_first_not_of(' ', at + 6);
        return Spooled{*ticket, at == std::string::npos ? "" : info.substr(start, info.find('\n', start) - start)};
    }

    // Declared before m_cupsd and therefore destroyed after it, so the server is gone before its
    // folder is removed.
    printertest::TempFolder m_temp;
    printertest::TestUser m_user = printertest::testUser();
    std::unique_ptr<testsupport::CupsdServer> m_cupsd;
    std::string m_output;
};

TEST_F(CupsdFaxQueue, APrintedPdfReachesTheSpoolOfItsUserWithItsNumber) {
    const int job = print(m_user.name, {"-o", "fax-number=0212345678", "-t", "분기 보고서"});
    ASSERT_GT(job, 0) << m_output;
    const testsupport::JobEnd end = m_cupsd->waitForJobEnd(job);
    ASSERT_EQ(end.state, "completed") << end.message << m_cupsd->errorLog();
    EXPECT_EQ(printertest::ownerOf(userFolder()), m_user.uid);
    EXPECT_EQ(printertest::modeOf(userFolder()), 0700u);
    const auto spooled = onlyJob();
    ASSERT_TRUE(spooled) << testing::PrintToString(namesIn(userFolder()));
    EXPECT_EQ(spooled->ticket.number, "0212345678");
    EXPECT_EQ(spooled->ticket.title, "분기 보고서");
    EXPECT_EQ(spooled->ticket.cupsJobId, job);
    // Two pages in the spooled PDF show that the document came through cupsd whole.
    EXPECT_EQ(spooled->pages, "2");
}

TEST_F(CupsdFaxQueue, TheTitleCarriesTheNumberForProgramsWithoutOptions) {
    // No fax-number option is given, so the number has to come out of the title, which the ticket
    // still keeps unshortened.
    const int job = print(m_user.name, {"-t", "fax:0311112222"});
    ASSERT_GT(job, 0) << m_output;
    ASSERT_EQ(m_cupsd->waitForJobEnd(job).state, "completed") << m_cupsd->errorLog();
    const auto spooled = onlyJob();
    ASSERT_TRUE(spooled);
    EXPECT_EQ(spooled->ticket.number, "0311112222");
    EXPECT_EQ(spooled->ticket.title, "fax:0311112222");
}

TEST_F(CupsdFaxQueue, AJobOfAnUnknownUserEndsWithAnErrorWritesNothingAndTheQueueGoesOn) {
    const int job = print("tvrl-no-such-user", {"-o", "fax-number=0212345678"});
    // lp accepts the job although the user is unknown; the refusal comes later, when the backend
    // runs.
    ASSERT_GT(job, 0) << m_output;
    const testsupport::JobEnd end = m_cupsd->waitForJobEnd(job);
    EXPECT_EQ(end.state, "canceled") << m_cupsd->errorLog();
    EXPECT_TRUE(end.said("tvrl-no-such-user이(가) 없습니다")) << end.message << "\n" << end.log;
    // For an unknown user not even a folder is made in the spool root.
    EXPECT_TRUE(namesIn(spoolRoot()).empty());

    // The next member's job still goes through.
    const int next = print(m_user.name, {"-o", "fax-number=0212345678"});
    ASSERT_GT(next, 0) << m_output;
    EXPECT_EQ(m_cupsd->waitForJobEnd(next).state, "completed") << m_cupsd->errorLog();
    // Exactly one job in the folder, so the refused one has left nothing beside it.
    EXPECT_TRUE(onlyJob());
}

TEST_F(CupsdFaxQueue, AUserFolderOthersCanWriteGetsNothing) {
    fs::create_directory(userFolder());
    // With the right owner in place, the mode set on the next line is the one reason to refuse.
    ASSERT_EQ(::chown(userFolder().c_str(), m_user.uid, m_user.gid), 0);
    fs::permissions(userFolder(), fs::perms(0777));
    const int job = print(m_user.name, {"-o", "fax-number=0212345678"});
    ASSERT_GT(job, 0) << m_output;
    const testsupport::JobEnd end = m_cupsd->waitForJobEnd(job);
    EXPECT_EQ(end.state, "canceled") << m_cupsd->errorLog();
    EXPECT_TRUE(end.said("다른 사용자가 쓸 수 있어")) << end.message << "\n" << end.log;
    EXPECT_TRUE(namesIn(userFolder()).empty());
}

TEST_F(CupsdFaxQueue, TheDeviceIsListedAndTheScriptRemovesAndAddsTheQueueEachTimeAgain) {
    std::string devices;
    ASSERT_EQ(m_cupsd->run({"lpinfo", "-v"}, &devices), 0) << devices;
    // cupsd gets this line by running the backend without arguments, so it also shows that the
    // program is installed where the server looks for it.
    EXPECT_NE(devices.find("direct tvrlfax:/"), std::string::npos) << devices;

    std::string queue;
    ASSERT_EQ(m_cupsd->run({"lpstat", "-p", "TVRL-Fax", "-a", "TVRL-Fax"}, &queue), 0) << queue;
    EXPECT_NE(queue.find("printer TVRL-Fax is idle.  enabled"), std::string::npos) << queue;
    EXPECT_NE(queue.find("TVRL-Fax accepting requests"), std::string::npos) << queue;

    ASSERT_EQ(queueScript("remove"), 0) << m_output;
    // lpstat fails for a queue it does not know, which is the proof that the script removed it.
    EXPECT_NE(m_cupsd->run({"lpstat", "-p", "TVRL-Fax"}), 0);
    EXPECT_EQ(queueScript("remove"), 0) << m_output; // a second purge finds nothing to do
    ASSERT_EQ(queueScript("add"), 0) << m_output;
    ASSERT_EQ(queueScript("add"), 0) << m_output; // an upgrade adds it again over itself
    // Printing once more shows that the queue added twice really works and is not merely listed.
    const int job = print(m_user.name, {"-o", "fax-number=0212345678"});
    ASSERT_GT(job, 0) << m_output;
    EXPECT_EQ(m_cupsd->waitForJobEnd(job).state, "completed") << m_cupsd->errorLog();
    // An unknown action has an exit code of its own, 2, apart from the 0 of a successful one.
    EXPECT_EQ(queueScript("bogus"), 2);
}

} // namespace
