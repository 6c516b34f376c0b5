// faxclient started with a fax number, a file and a page count, as another program would start it:
// a program folder of its own holding the gateway library, msggate.ini, faxclient.ini and the
// saved login; a real faxdbd with a fresh database; no person at the keyboard.
#include "printer/SpoolWriter.h"
#include "printer/UniqueFd.h"
#include "tests/document/FaxDocuments.h"
#include "tests/e2e/ClientFolder.h"

#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <set>

namespace {

using CommandLineSend = e2e::ClientFolder;
using e2e::kRunLimitMs;
using e2e::readFile;
using e2e::writeFile;

TEST_F(CommandLineSend, SendsTheFaxChargesItsPagesRecordsItAndEndsWithZero) {
    const Run r = run({QStringLiteral("02-123-4567"), m_image, QStringLiteral("2")});

    ASSERT_TRUE(r.finished) << "still running after " << kRunLimitMs << " ms:\n" << r.errors.toStdString();
    EXPECT_EQ(r.status, QProcess::NormalExit) << r.errors.toStdString();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.errors.contains(QStringLiteral("[전송완료] [성공] 인터넷팩스를 발송완료 했습니다..")))
        << r.errors.toStdString() << "\nfaxdbd:\n"
        << m_server.log();

    const QStringList sent = jobs();
    ASSERT_EQ(sent.size(), 1) << sent.join(u',').toStdString();
    const QString job = QString::fromUtf8(readFile(QDir(outbox()).filePath(sent.front() + QStringLiteral("/job.txt"))));
    EXPECT_TRUE(job.contains(QStringLiteral("\nrecipient=member01:021234567\n"))) << job.toStdString();
    EXPECT_TRUE(job.contains(QStringLiteral("\nsource=") + m_image + u'\n')) << job.toStdString();

    EXPECT_EQ(balance(), 15000 - 2 * 100) << "two pages at the member's price";
    const protocol::ResultSet rows =
        m_db.query("SELECT SF_YOU_HDP, SF_MEMO, SF_YN, FAX_DANGA FROM SF_DB WHERE G_ID = 'member01'");
    ASSERT_EQ(rows.rowCount(), 1u);
    EXPECT_EQ(std::get<std::string_view>(rows.value(0, 0)), "02-123-4567");
    EXPECT_EQ(std::get<std::string_view>(rows.value(0, 1)), m_image.toStdString());
    EXPECT_EQ(std::get<std::string_view>(rows.value(0, 2)), "전송");
    EXPECT_EQ(sendtest::numberOf(rows.value(0, 3)), 200);

    const QByteArray saved = readFile(program(QStringLiteral("qv_fax_config.txt")));
    EXPECT_TRUE(saved.startsWith("ID=member01\r\nPW=")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("pass01")) << "the saved password is protected at start-up";
}

// What a calling script sees when nothing goes out: exit status 1, the reason as the last line on
// stderr, no job, no charge; and the program ends by itself every time.
TEST_F(CommandLineSend, ASendThatSendsNothingEndsWithOneAndSaysWhy) {
    const struct {
        const char* name;
        std::function<void()> arrange;
        QStringList arguments;
        const char* reason; // a part of the last line
    } cases[] = {
        {"no saved login",
         [this] { writeFile(program(QStringLiteral("qv_fax_config.txt")), "ID=\r\nPW=\r\n"); },
         {QStringLiteral("02-123-4567"), m_image, QStringLiteral("2")},
         "신규회원 가입을"},
        {"member not found",
         [this] { writeFile(program(QStringLiteral("qv_fax_config.txt")), "ID=nobody\r\nPW=x\r\n"); },
         {QStringLiteral("02-123-4567"), m_image, QStringLiteral("2")},
         "회원정보가 없습니다"},
        {"balance too low",
         [this] { m_db.runScript("UPDATE GOGAEK SET G_PAY = 100 WHERE G_COUNT = 1;"); },
         {QStringLiteral("02-123-4567"), m_image, QStringLiteral("2")},
         "잔액이 부족합니다"},
        {"file missing",
         [] {},
         {QStringLiteral("02-123-4567"), QStringLiteral("none.gif"), QStringLiteral("2")},
         "첨부파일이 없습니다"},
        {"gateway refusal (its outbox is a file)",
         [this] { writeFile(outbox(), "not a folder"); },
         {QStringLiteral("02-123-4567"), m_image, QStringLiteral("2")},
         "서버 장애가"},
        // faxrender's reason, before the gateway is asked.
        {"not a picture",
         [this] { writeFile(m_image, "not a picture"); },
         {QStringLiteral("02-123-4567"), m_image, QStringLiteral("2")},
         "내용이 PDF, TIFF, BMP, JPG, GIF 파일이 아닙니다"},
        // Reported as an error, and then the program ends instead of waiting in its window.
        {"member lookup refused by the server",
         [this] {
             writeFile(program(QStringLiteral("qv_fax_config.txt")), "ID=" + QByteArray(5000, 'x') + "\r\nPW=x\r\n");
         },
         {QStringLiteral("02-123-4567"), m_image, QStringLiteral("2")},
         ""},
        {"page count 0", [] {}, {QStringLiteral("02-123-4567"), m_image, QStringLiteral("0")}, "1 이상이어야"},
        {"page count -3", [] {}, {QStringLiteral("02-123-4567"), m_image, QStringLiteral("-3")}, "1 이상이어야"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(outbox()); // a file left by a case; the gateway makes the folder
        writeFile(program(QStringLiteral("qv_fax_config.txt")), "ID=member01\r\nPW=pass01\r\n");
        writeFile(m_image, QByteArray(sendtest::kGif, sendtest::kGifSize));
        m_db.runScript("UPDATE GOGAEK SET G_PAY = 15000, G_FAX_DANGA = 100 WHERE G_COUNT = 1;");
        c.arrange();

        const Run r = run(c.arguments);

        ASSERT_TRUE(r.finished) << "still running after " << kRunLimitMs << " ms:\n" << r.errors.toStdString();
        EXPECT_EQ(r.status, QProcess::NormalExit) << r.errors.toStdString();
        EXPECT_EQ(r.exitCode, 1) << r.errors.toStdString();
        const QStringList lines = r.errors.trimmed().split(u'\n');
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("faxclient: 팩스를 보내지 않았습니다: ")))
            << r.errors.toStdString();
        EXPECT_TRUE(lines.last().contains(QString::fromUtf8(c.reason))) << r.errors.toStdString();
        EXPECT_TRUE(jobs().isEmpty());
        EXPECT_EQ(sendtest::numberOf(m_db.query("SELECT COUNT(*) FROM SF_DB").value(0, 0)), 0);
    }
}

// A document is charged for the pages it has, which are the pages it transmits: a page count that
// differs from them sends nothing. A picture is charged for the page count given, as always.
TEST_F(CommandLineSend, ADocumentGoesOutChargedForItsOwnPagesAndADifferentPageCountSendsNothing) {
    const QString pdf = m_root.filePath(QStringLiteral("letter.pdf"));
    doctest::writePdf(pdf, doctest::a4TextPage(1) + doctest::a4TextPage(2));
    const QString tiff = m_root.filePath(QStringLiteral("scan.tif"));
    doctest::writeGrayTiff(tiff, 3, QSize(400, 300), 200);
    const struct {
        const char* name;
        QString file;
        const char* pages;
        int exitCode;
        int faxPages;       // in the job's fax file; the pages charged
        const char* reason; // a part of the last line when nothing went out
    } cases[] = {
        {"two-page PDF, 2", pdf, "2", 0, 2, ""},
        {"two-page PDF, 1", pdf, "1", 1, 0,
         "첨부파일은 2페이지 문서입니다. 페이지 수를 1이(가) 아닌 2(으)로 주십시오."},
        {"two-page PDF, 3", pdf, "3", 1, 0,
         "첨부파일은 2페이지 문서입니다. 페이지 수를 3이(가) 아닌 2(으)로 주십시오."},
        {"three-page TIFF, 3", tiff, "3", 0, 3, ""},
        {"three-page TIFF, 1", tiff, "1", 1, 0, "첨부파일은 3페이지 문서입니다."},
        {"picture, 3", m_image, "3", 0, 1, ""},
    };
    double charged = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = jobs();

        const Run r = run({QStringLiteral("02-123-4567"), c.file, QString::fromLatin1(c.pages)});

        ASSERT_TRUE(r.finished) << "still running after " << kRunLimitMs << " ms:\n" << r.errors.toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.errors.toStdString();
        const QStringList after = jobs();
        if (c.exitCode != 0) {
            const QStringList lines = r.errors.trimmed().split(u'\n');
            EXPECT_TRUE(lines.last().startsWith(QStringLiteral("faxclient: 팩스를 보내지 않았습니다: ")))
                << r.errors.toStdString();
            EXPECT_TRUE(lines.last().contains(QString::fromUtf8(c.reason))) << r.errors.toStdString();
            EXPECT_EQ(after, before) << "nothing handed to the gateway";
        } else {
            charged += QByteArray(c.pages).toInt() * 100;
            QStringList added = after;
            for (const QString& job : before)
                added.removeOne(job);
            ASSERT_EQ(added.size(), 1) << r.errors.toStdString();
            const doctest::ToolRun info = doctest::runTool(
                QStringLiteral("tiffinfo"), {QDir(outbox()).filePath(added.front() + QStringLiteral("/fax.tiff"))});
            ASSERT_TRUE(info.finished && info.exitCode == 0) << info.err.toStdString();
            EXPECT_EQ(QString::fromLatin1(info.out).count(QStringLiteral("TIFF Directory at offset")), c.faxPages);
        }
        EXPECT_EQ(balance(), 15000 - charged);
        const protocol::ResultSet rows = m_db.query("SELECT COALESCE(SUM(FAX_DANGA), 0) FROM SF_DB");
        EXPECT_EQ(sendtest::numberOf(rows.value(0, 0)), charged) << "the send rows hold what was charged";
    }
    EXPECT_EQ(jobs().size(), 3);
}

// The program and the gateway library find each other beside themselves only, not through the
// build folder: a program folder without the library does not start.
TEST_F(CommandLineSend, AProgramFolderWithoutTheGatewayLibraryStopsAtLoadWith127) {
    ASSERT_TRUE(QFile::remove(program(QFileInfo(QStringLiteral(MSGGATE_LIBRARY_PATH)).fileName())));
    const Run r = run({QStringLiteral("02-123-4567"), m_image, QStringLiteral("2")});
    ASSERT_TRUE(r.finished) << r.errors.toStdString();
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 127) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(QStringLiteral("libx_msggate_r.so"))) << r.errors.toStdString();
    EXPECT_TRUE(jobs().isEmpty());
}

TEST_F(CommandLineSend, AnInteractiveStartEndsWithZeroWhateverHappened) {
    // The gate stops it at creation and at show; nothing is sent, and an interactive run is not a send.
    m_db.runScript("UPDATE SYSDB SET M_SV_CHECK = 3, M_SV_MESSAGE = '점검';");
    const Run r = run({QStringLiteral("/afterupgrade")});
    ASSERT_TRUE(r.finished) << r.errors.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_FALSE(r.errors.contains(QStringLiteral("faxclient:"))) << r.errors.toStdString();
}

// A print job the member sends from the command line (its spooled PDF, the ticket's number) leaves
// the spool of faxclient.ini's SpoolRoot once it is out and charged, as a send from the send tab
// does; the PDF of a send from anywhere else is never deleted, even one named like a job with a
// ticket beside it.
TEST_F(CommandLineSend, ASentPrintJobLeavesTheSpoolAndAPdfElsewhereIsLeftAlone) {
    namespace fs = std::filesystem;
    const fs::path spoolRoot = m_root.filePath(QStringLiteral("spool")).toStdString();
    const fs::path folder = spoolRoot / ::getpwuid(::geteuid())->pw_name;
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0700));
    writeFile(program(QStringLiteral("faxclient.ini")),
              readFile(program(QStringLiteral("faxclient.ini"))) +
                  "[Printer]\nSpoolRoot=" + QByteArray::fromStdString(spoolRoot.string()) + "\n");
    const QString letter = m_root.filePath(QStringLiteral("letter.pdf"));
    doctest::writePdf(letter, doctest::a4TextPage(1) + doctest::a4TextPage(2));
    const auto spool = [&](const printer::JobTicket& ticket, const fs::path& into) {
        const printer::UniqueFd pdf(::open(letter.toLocal8Bit().constData(), O_RDONLY));
        const printer::UniqueFd dir(::open(into.c_str(), O_RDONLY | O_DIRECTORY));
        return printer::writeSpoolJob(dir.get(), pdf.get(), ticket);
    };
    const std::string sent = spool({"0212345678", "견적서", 12, 1000}, folder);
    const std::string waiting = spool({"0311112222", "", 13, 2000}, folder);
    // A copy of a job elsewhere, ticket and all.
    const fs::path elsewhere = m_root.filePath(QStringLiteral("elsewhere")).toStdString();
    fs::create_directory(elsewhere);
    const std::string copied = spool({"0212345678", "", 14, 3000}, elsewhere);

    const struct {
        const char* name;
        fs::path pdf;
        std::set<std::string> spoolAfter;
    } cases[] = {
        {"the spooled job", folder / (sent + ".pdf"), {waiting + ".pdf", waiting + ".job"}},
        {"a job's copy elsewhere", elsewhere / (copied + ".pdf"), {waiting + ".pdf", waiting + ".job"}},
        {"a picture", fs::path(m_image.toStdString()), {waiting + ".pdf", waiting + ".job"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Run r = run({QStringLiteral("0212345678"), QString::fromStdString(c.pdf.string()), QStringLiteral("2")});
        ASSERT_TRUE(r.finished) << "still running after " << kRunLimitMs << " ms:\n" << r.errors.toStdString();
        EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, c.spoolAfter);
        EXPECT_TRUE(fs::exists(elsewhere / (copied + ".pdf")) && fs::exists(elsewhere / (copied + ".job")));
        EXPECT_TRUE(QFile::exists(m_image));
    }
    EXPECT_EQ(jobs().size(), 3);
    EXPECT_EQ(balance(), 15000 - 3 * 2 * 100);
}

} // namespace
