/*
 * Tests writeSpoolJob, which takes an open folder, an open input file and a ticket, and returns
 * the stem shared by the two files it leaves. A job it cannot take ends in a SpoolRefusal that
 * carries the exit code for the backend. After each call the tests list the whole folder, so that
 * partial or temporary files left behind would show.
 */
#include "SpoolTestFiles.h"
#include "printer/SpoolRefusal.h"
#include "printer/SpoolWriter.h"
#include "printer/UniqueFd.h"
#include "tests/support/ChildProcess.h"

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>

using printer::BackendExit;
using printer::JobTicket;
using printer::SpoolRefusal;
using printer::UniqueFd;
using printertest::namesIn;

namespace {

class SpoolWriter : public testing::Test {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so no test works with a folder
    // that failed to open.
    void SetUp() override {
        std::filesystem::create_directory(spool());
        m_folder = UniqueFd(::open(spool().c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_TRUE(m_folder);
    }

    std::filesystem::path spool() const { return m_temp.path() / "spool"; }

    // Writes the job read from a file of these bytes.
    std::string write(const std::string& bytes, const JobTicket& ticket) {
        const std::filesystem::path input = m_temp.path() / "input";
        printertest::writeFile(input, bytes);
        const UniqueFd pdf(::open(input.c_str(), O_RDONLY));
        return printer::writeSpoolJob(m_folder.get(), pdf.get(), ticket);
    }

    // Turns the outcome into a value to compare: Ok when nothing was thrown, else the code of the
    // refusal. Any other exception passes through and fails the test.
    static BackendExit refusalOf(const std::function<void()>& run) {
        try {
            run();
        } catch (const SpoolRefusal& refusal) {
            return refusal.exit();
        }
        return BackendExit::Ok;
    }

    printertest::TempFolder m_temp;
    UniqueFd m_folder;
};

const JobTicket kTicket{"0212345678", "보고서", 7, 1798861904};

TEST_F(SpoolWriter, AJobIsItsPdfAndTicketUnderOneStemAndNothingElse) {
    const std::string bytes = printertest::pdfBytes(300000);
    const std::string stem = write(bytes, kTicket);
    EXPECT_EQ(namesIn(spool()), (std::set<std::string>{stem + ".pdf", stem + ".job"}));
    EXPECT_EQ(testsupport::readWholeFile(spool() / (stem + ".pdf")), bytes);
    EXPECT_EQ(printer::parseTicket(testsupport::readWholeFile(spool() / (stem + ".job"))), kTicket);
    EXPECT_EQ(printertest::modeOf(spool() / (stem + ".pdf")), 0600u);
    EXPECT_EQ(printertest::modeOf(spool() / (stem + ".job")), 0600u);
}

// Both calls pass the same ticket with job id 7, so the stem needs something besides the id to be
// unique. Four files mean that neither job overwrote the other.
TEST_F(SpoolWriter, JobsWithTheSameCupsIdAreKeptApart) {
    // A reinstalled or private cupsd counts its jobs from 1 again.
    const std::string first = write(printertest::pdfBytes(), kTicket);
    const std::string second = write(printertest::pdfBytes(), kTicket);
    EXPECT_NE(first, second);
    EXPECT_EQ(namesIn(spool()).size(), 4u);
}

TEST_F(SpoolWriter, InputThatIsNoPdfIsCancelledAndLeavesNothing) {
    // The bare four bytes %PDF are refused too, as is an empty input, so a matching beginning is
    // not enough.
    for (const std::string& bytes : {std::string("%!PS-Adobe-3.0\nshowpage\n"), std::string("%PDF"), std::string()}) {
        EXPECT_EQ(refusalOf([&] { write(bytes, kTicket); }), BackendExit::Cancel) << bytes;
        EXPECT_TRUE(namesIn(spool()).empty()) << bytes;
    }
}

// The file size limit makes the kernel refuse the write part-way, as a full disk does.
TEST_F(SpoolWriter, AWriteThatTheDiskRefusesFailsTheJobAndLeavesNothing) {
    const std::string bytes = printertest::pdfBytes(1 << 20);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write returns an error that the writer can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // The input is written before the limit is lowered, because the limit holds for every file
    // this process writes.
    printertest::writeFile(m_temp.path() / "input", bytes);
    const UniqueFd pdf(::open((m_temp.path() / "input").c_str(), O_RDONLY));
    rlimit small = before;
    // 65,536 bytes, far below the 1 << 20 asked of pdfBytes. Only the soft limit changes, so it
    // can be raised again without privileges.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const BackendExit exit = refusalOf([&] { printer::writeSpoolJob(m_folder.get(), pdf.get(), kTicket); });
    ::setrlimit(RLIMIT_FSIZE, &before);
    // Limit and handler are put back before the expectations run, so later tests are not affected
    // by how this one ends.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(exit, BackendExit::Failed);
    EXPECT_TRUE(namesIn(spool()).empty());
}

} // namespace
