// Print to fax, the whole road: a two-page PDF printed with lp to the TVRL-Fax queue of a real
// cupsd of the test's own (added by its install script) reaches the member's spool; the built
// faxclient, run as that member with the same spool root, sends the spooled PDF from the command
// line through the real gateway library, which makes its fax pages with faxrender; a real faxdbd
// charges the member, and the job leaves the spool.
// Root only: cupsd runs the backend as root only when it runs as root itself.
#include "printer/JobTicket.h"
#include "tests/document/FaxDocuments.h"
#include "tests/e2e/ClientFolder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CupsdServer.h"

#include <filesystem>
#include <pwd.h>

namespace {

namespace fs = std::filesystem;
using e2e::kRunLimitMs;
using e2e::readFile;

// The member's print job as the spool holds it once its ticket is in place.
struct SpooledJob {
    printer::JobTicket ticket;
    fs::path pdf;
};

class PrintToFax : public e2e::ClientFolder {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "cupsd runs the backend as root only when it runs as root itself; CI runs this as root";
        ClientFolder::SetUp();
        const passwd* member = ::getpwnam("nobody");
        ASSERT_NE(member, nullptr) << "no account nobody to print and send as";
        m_member = member->pw_name;
        m_runAs = RunAs{member->pw_uid, member->pw_gid};
        // cupsd's filters run as lp and the client as the member: both pass through the test's
        // folder; the member owns the client's folders, root the spool root.
        const fs::path root = m_root.path().toStdString();
        fs::permissions(root, fs::perms(0755));
        fs::create_directory(outbox().toStdString());
        for (const fs::path& folder :
             {root / "program", root / "config", root / "data", root / "runtime", fs::path(outbox().toStdString())}) {
            ASSERT_EQ(::chown(folder.c_str(), member->pw_uid, member->pw_gid), 0) << folder;
            for (const auto& entry : fs::directory_iterator(folder))
                ASSERT_EQ(::chown(entry.path().c_str(), member->pw_uid, member->pw_gid), 0) << entry.path();
        }
        fs::create_directory(spoolRoot());
        fs::permissions(spoolRoot(), fs::perms(0755));
        // The client lists the jobs of the same root.
        e2e::writeFile(program(QStringLiteral("faxclient.ini")),
                       readFile(program(QStringLiteral("faxclient.ini"))) +
                           "[Printer]\nSpoolRoot=" + QByteArray::fromStdString(spoolRoot().string()) + "\n");
        m_cupsd = std::make_unique<testsupport::CupsdServer>(root / "cupsd", spoolRoot());
        ASSERT_EQ(m_cupsd->queueScript("add", &m_output), 0) << m_output;
        doctest::writePdf(m_root.filePath(QStringLiteral("letter.pdf")),
                          doctest::a4TextPage(1) + doctest::a4TextPage(2));
    }

    fs::path spoolRoot() const { return fs::path(m_root.path().toStdString()) / "spool"; }

    // The one complete job in the member's spool folder.
    std::optional<SpooledJob> spooledJob() const {
        std::optional<SpooledJob> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(spoolRoot() / m_member, error)) {
            const std::string name = entry.path().filename().string();
            if (!name.ends_with(printer::kTicketSuffix) || name.starts_with('.'))
                continue;
            const auto ticket = printer::parseTicket(testsupport::readWholeFile(entry.path()));
            if (found || !ticket)
                return std::nullopt;
            found = SpooledJob{*ticket, entry.path()};
            found->pdf.replace_extension(".pdf");
        }
        return found && fs::exists(found->pdf) ? found : std::nullopt;
    }

    std::string m_member;
    std::unique_ptr<testsupport::CupsdServer> m_cupsd;
    std::string m_output;
};

TEST_F(PrintToFax, APrintedTwoPagePdfGoesOutFromTheMembersSpoolAsTwoFaxPagesChargedAsTwo) {
    const int printJob = m_cupsd->print(m_member, {"-o", "fax-number=0212345678", "-t", "견적서"},
                                        m_root.filePath(QStringLiteral("letter.pdf")).toStdString(), &m_output);
    ASSERT_GT(printJob, 0) << m_output;
    const testsupport::JobEnd end = m_cupsd->waitForJobEnd(printJob);
    ASSERT_EQ(end.state, "completed") << end.message << m_cupsd->errorLog();
    const std::optional<SpooledJob> spooled = spooledJob();
    ASSERT_TRUE(spooled) << "no single complete job in " << spoolRoot() / m_member;
    EXPECT_EQ(spooled->ticket.number, "0212345678");
    EXPECT_EQ(spooled->ticket.title, "견적서");

    // The member sends it as the send tab would: the ticket's number, the spooled PDF, its pages.
    const QString pdf = QString::fromStdString(spooled->pdf.string());
    const Run r = run({QString::fromStdString(spooled->ticket.number), pdf, QStringLiteral("2")});
    ASSERT_TRUE(r.finished) << "still running after " << kRunLimitMs << " ms:\n" << r.errors.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(QStringLiteral("[전송완료] [성공]"))) << r.errors.toStdString() << "\nfaxdbd:\n"
                                                                        << m_server.log();

    const QStringList sent = jobs();
    ASSERT_EQ(sent.size(), 1) << sent.join(u',').toStdString();
    const QDir job(QDir(outbox()).filePath(sent.front()));
    EXPECT_EQ(QFileInfo(job.path()).ownerId(), m_runAs->uid) << "the client ran as the member";
    const QString ticket = QString::fromUtf8(readFile(job.filePath(QStringLiteral("job.txt"))));
    EXPECT_TRUE(ticket.contains(QStringLiteral("\nrecipient=member01:0212345678\n"))) << ticket.toStdString();
    EXPECT_TRUE(ticket.contains(QStringLiteral("\nsource=") + pdf + u'\n')) << ticket.toStdString();
    EXPECT_TRUE(ticket.contains(QStringLiteral("\nfax=fax.tiff\n"))) << ticket.toStdString();
    const doctest::ToolRun info =
        doctest::runTool(QStringLiteral("tiffinfo"), {job.filePath(QStringLiteral("fax.tiff"))});
    ASSERT_TRUE(info.finished && info.exitCode == 0) << info.err.toStdString();
    const QString pages = QString::fromLatin1(info.out);
    EXPECT_EQ(pages.count(QStringLiteral("TIFF Directory at offset")), 2) << pages.toStdString();
    EXPECT_EQ(pages.count(QStringLiteral("Image Width: 1728 ")), 2) << pages.toStdString();
    EXPECT_EQ(pages.count(QStringLiteral("Resolution: 204, 196 pixels/inch")), 2) << pages.toStdString();
    EXPECT_EQ(pages.count(QStringLiteral("Compression Scheme: CCITT Group 4")), 2) << pages.toStdString();

    EXPECT_EQ(balance(), 15000 - 2 * 100) << "two pages at the member's price";
    EXPECT_FALSE(spooledJob()) << "the job sent stays in " << spoolRoot() / m_member;
    EXPECT_FALSE(fs::exists(spooled->pdf));
    const protocol::ResultSet rows =
        m_db.query("SELECT SF_YOU_HDP, SF_MEMO, SF_YN, FAX_DANGA FROM SF_DB WHERE G_ID = 'member01'");
    ASSERT_EQ(rows.rowCount(), 1u);
    EXPECT_EQ(sendtest::textOf(rows.value(0, 0)), "0212345678");
    EXPECT_EQ(sendtest::textOf(rows.value(0, 1)), spooled->pdf.string());
    EXPECT_EQ(sendtest::textOf(rows.value(0, 2)), "전송");
    EXPECT_EQ(sendtest::numberOf(rows.value(0, 3)), 200);
}

} // namespace
