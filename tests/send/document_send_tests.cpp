// Sending documents from the window: a PDF or TIFF is charged for the pages faxrender finds in it
// (the real faxrender), a picture for one; the balance must hold the whole charge; a file that
// cannot be faxed is refused with its reason; a print job that went out leaves the spool.
#include "SpoolTestFiles.h"
#include "printer/SpoolWriter.h"
#include "printer/UniqueFd.h"
#include "shell/PageCount.h"
#include "tests/document/FaxDocuments.h"
#include "tests/send/SendBoxes.h"
#include "tests/send/SendFixture.h"
#include "tests/ui/QtPrinters.h"
#include "ui/PrintJobList.h"
#include "ui/SendDocument.h"

#include <QFile>
#include <QTest>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>

using platform::BoxIcon;
using platform::RecordingDialogs;
using sendtest::kMemberBalance;
using sendtest::kMemberFaxPrice;
using sendtest::kMemberId;
using sendtest::kMemberPassword;
using namespace sendtest::boxes;
using namespace std::chrono_literals;

namespace {

// The form must show exactly this text for a .pdf and for a .gif whose content is plain text; the
// refusal test also compares it with lastSend().reason, so both come from one wording.
const RecordingDialogs::Box kNotADocumentBox{
    "파일오류", "파일 이름과 달리 내용이 PDF, TIFF, BMP, JPG, GIF 파일이 아닙니다. 파일을 확인하시기바랍니다.",
    BoxIcon::Information};

// Adds the real faxrender and builders of test files to the send fixture. Each builder writes
// under path(name) and returns that full path, so a name used twice in one test would overwrite
// the earlier file.
class DocumentSend : public sendtest::SendFixture {
protected:
    // Each new form has to be given its render program before its first send, so the tests here
    // build their forms through this and not through makeForm() directly. FAXRENDER_PATH is a
    // string literal set by the build.
    std::unique_ptr<TMain_Form> documentForm(const QStringList& arguments = {}) {
        auto form = makeForm(arguments);
        form->sendDocument().setRenderProgram(QStringLiteral(FAXRENDER_PATH));
        return form;
    }

    // Joins the content of pages 1 to `pages` and writes it as one PDF: pdf("three.pdf", 3) holds
    // a4TextPage(1), (2) and (3), which is what faxrender then counts.
    QString pdf(const QString& name, int pages) const {
        QString content;
        for (int page = 1; page <= pages; ++page)
            content += doctest::a4TextPage(page);
        doctest::writePdf(path(name), content);
        return path(name);
    }

    QString tiff(const QString& name, int pages) const {
        doctest::writeGrayTiff(path(name), pages, QSize(400, 300), 200);
        return path(name);
    }

    // Writes plain text under a name whose extension promises something else. EXPECT is used
    // because ASSERT needs a function returning void; the QFile closes as it goes out of scope, so
    // the text is on disk before a form reads it.
    QString textNamed(const QString& name) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a document at all\n");
        return file.fileName();
    }
};

// The member and the send rows are not reset between cases, so each case adds to the last. All six
// together take 100 + 300 + 200 + 100 + 600 + 200 = 1500 and write eight rows, which the starting
// balance has to cover.
TEST_F(DocumentSend, ADocumentIsChargedForItsOwnPagesAndAPictureForOne) {
    const QString onePage = pdf("one.pdf", 1);
    const QString threePages = pdf("three.pdf", 3);
    const QString twoPageTiff = tiff("two.tif", 2);
    const QString picture = imageFile();
    const struct {
        const char* name;
        QString file;
        QString fax;
        // The charge in one send row, not for the whole send: three pages to two recipients is 300
        // here and 600 off the balance.
        double eachRecipient;
    } cases[] = {
        {"one-page PDF", onePage, "021", 100},
        {"three-page PDF", threePages, "021", 300},
        {"two-page TIFF", twoPageTiff, "021", 200},
        {"picture", picture, "021", 100},
        {"three-page PDF to two", threePages, "021,031", 300},
        {"picture to two", picture, "021;031", 100},
    };
    // Running totals over the cases so far; a case compares the balance and the row count with
    // these, not with its own charge alone.
    double charged = 0;
    std::size_t rows = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearBoxes();
        // Boxes and submitted jobs, unlike the balance and the rows, are checked per case, so they
        // are emptied before each one.
        test::resetRecorder();
        const auto form = documentForm();
        fill(*form, kMemberId, kMemberPassword, c.fax, c.file);

        form->btSendClick();

        EXPECT_EQ(boxes(), std::vector{kReportOfferBox});
        // ASSERT, because front() on an empty list would be undefined.
        ASSERT_EQ(submitted().size(), 1u);
        EXPECT_EQ(submitted().front().files, c.file.toStdString());
        // Works only while a case names at most two recipients: one separator of either kind means
        // two, none means one.
        const std::size_t recipients = c.fax.contains(u',') || c.fax.contains(u';') ? 2 : 1;
        charged += c.eachRecipient * static_cast<double>(recipients);
        rows += recipients;
        EXPECT_EQ(balance(), kMemberBalance - charged);
        const std::vector<sendtest::SendRow> written = sendRows();
        ASSERT_EQ(written.size(), rows);
        // Looks at the rows this case added, which relies on sendRows() listing them in the order
        // written. In the last case rows is 8 and recipients 2, so rows 6 and 7 are read.
        for (std::size_t r = rows - recipients; r < rows; ++r) {
            EXPECT_EQ(written[r].faxPrice, c.eachRecipient);
            EXPECT_EQ(written[r].memo, c.file.toStdString());
        }
    }
}

// One unit price is not enough for a document of several pages: the whole charge is asked for
// before the gateway is.
TEST_F(DocumentSend, TheBalanceMustHoldEveryPageOfTheDocumentBeforeTheGatewayIsAsked) {
    const QString threePages = pdf("three.pdf", 3);
    const struct {
        const char* name;
        QString fax;
        // The charge is pages times price times recipients, 3 x 100 = 300 for one and 600 for two.
        // A balance equal to the charge is enough, one hundredth less is not.
        double balance;
        bool sent;
    } cases[] = {
        {"enough for one page of three", "021", 150, false},
        {"one hundredth short of three pages", "021", 299.99, false},
        {"exactly three pages", "021", 300, true},
        {"three pages, enough for one recipient of two", "021,031", 300, false},
        {"three pages to two, exactly", "021,031", 600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Unlike the test above, each case starts from its own balance with no send rows, so the
        // outcome can be judged from c.sent and c.balance alone.
        setMember(c.balance, kMemberFaxPrice);
        m_db.runScript("DELETE FROM SF_DB");
        clearBoxes();
        test::resetRecorder();
        const auto form = documentForm();
        fill(*form, kMemberId, kMemberPassword, c.fax, threePages);

        form->btSendClick();

        expectWholeChargeTakenOrRefused(c.sent, c.balance);
        // The reason must be the low balance, which tells this refusal apart from one caused by
        // the file itself.
        if (!c.sent) {
            EXPECT_EQ(form->lastSend().reason, kLowBalanceBox.text);
        }
    }
}

// A file faxrender cannot read is refused with its reason; the checks before it keep their order:
// a balance below one unit price first, then a missing file.
TEST_F(DocumentSend, AFileThatCannotBeFaxedIsRefusedWithItsReasonAndTheEarlierChecksComeFirst) {
    const QString notAPdf = textNamed("letter.pdf");
    const QString notAGif = textNamed("scan.gif");
    const struct {
        const char* name;
        QString file;
        // With 50 the third case has two faults at once, a balance below the unit price and a file
        // that is no PDF. Getting the low-balance box shows that the price is checked before the
        // content.
        double balance;
        RecordingDialogs::Box box;
    } cases[] = {
        {"a text file named .pdf", notAPdf, kMemberBalance, kNotADocumentBox},
        {"a text file named .gif", notAGif, kMemberBalance, kNotADocumentBox},
        {"balance below one price", notAPdf, 50, kLowBalanceBox},
        {"missing PDF", path(QStringLiteral("missing.pdf")), kMemberBalance, kNoSuchFileBox},
    };
    for (const bool commandLine : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (commandLine ? ", command line" : ", window"));
            setMember(c.balance, kMemberFaxPrice);
            clearBoxes();
            // PageCount is shared by all forms and keeps its value after one is gone, so each pass
            // sets it: 2 to match the argument given below, 0 for a send from the window.
            PageCount = commandLine ? 2 : 0;
            const auto form =
                commandLine ? documentForm({QStringLiteral("021"), c.file, QStringLiteral("2")}) : documentForm();
            // The arguments carry the number, the file and the page count but no ID or password,
            // so the boxes are filled on the command line too.
            fill(*form, kMemberId, kMemberPassword, QStringLiteral("021"), c.file);

            form->btSendClick();

            EXPECT_EQ(boxes(), std::vector{c.box});
            // Neither the recorder nor SF_DB is emptied between passes, since nothing may ever be
            // sent here; one wrong send would fail the later passes as well.
            EXPECT_TRUE(submitted().empty());
            EXPECT_EQ(balance(), c.balance);
            EXPECT_TRUE(sendRows().empty());
            EXPECT_EQ(form->lastSend().stage, shell::SendOutcome::Stage::NotSent);
            EXPECT_EQ(form->lastSend().reason, c.box.text);
        }
    }
}

// On the command line a document's page count must be its own; a picture's is the one given.
TEST_F(DocumentSend, OnTheCommandLineADocumentTakesOnlyItsOwnPageCountAndAPictureTheOneGiven) {
    const QString twoPages = pdf("two.pdf", 2);
    const QString picture = imageFile();
    const struct {
        const char* name;
        QString file;
        // Goes both into PageCount and into the third argument, which have to agree. At 100 a
        // page, 2 for the PDF charges 200 and 3 for the picture charges 300.
        std::int32_t pageCount;
        std::optional<double> charge; // none: refused
    } cases[] = {
        {"two-page PDF, 2", twoPages, 2, 200},
        {"two-page PDF, 1", twoPages, 1, std::nullopt},
        {"two-page PDF, 5", twoPages, 5, std::nullopt},
        {"picture, 3", picture, 3, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setMember(kMemberBalance, kMemberFaxPrice);
        m_db.runScript("DELETE FROM SF_DB");
        clearBoxes();
        test::resetRecorder();
        PageCount = c.pageCount;
        const auto form = documentForm({QStringLiteral("021"), c.file, QString::number(c.pageCount)});
        fill(*form, kMemberId, kMemberPassword, QStringLiteral("021"), c.file);

        form->btSendClick();

        if (c.charge) {
            // A command line send ends with the sent box, where a send from the window offers the
            // report.
            EXPECT_EQ(boxes(), std::vector{kSentBox});
            EXPECT_EQ(submitted().size(), 1u);
            EXPECT_EQ(balance(), kMemberBalance - *c.charge);
            ASSERT_EQ(sendRows().size(), 1u);
            EXPECT_EQ(sendRows().front().faxPrice, *c.charge);
        } else {
            // Only the given count is filled in; the document's own count, 2, is part of the text
            // because the two-page PDF is the one file refused here. A refused document of another
            // length would need another text.
            const QString reason =
                QStringLiteral("첨부파일은 2페이지 문서입니다. 페이지 수를 %1이(가) 아닌 2(으)로 주십시오.")
                    .arg(c.pageCount);
            // The extra parentheses keep the commas inside the braces from being read as separate
            // macro arguments.
            EXPECT_EQ(boxes(), (std::vector<RecordingDialogs::Box>{{"자료입력요망", reason, BoxIcon::Information}}));
            EXPECT_TRUE(submitted().empty());
            EXPECT_EQ(balance(), kMemberBalance);
            EXPECT_TRUE(sendRows().empty());
            EXPECT_EQ(form->lastSend().stage, shell::SendOutcome::Stage::NotSent);
            EXPECT_EQ(form->lastSend().reason, reason);
        }
    }
}

// A print job sent from the send tab and charged leaves the spool and the list, in a shown window
// and in one not shown; one the gateway refuses stays.
TEST_F(DocumentSend, ASentPrintJobLeavesTheSpoolAndTheListAndARefusedOneStays) {
    namespace fs = std::filesystem;
    printertest::TempFolder spool;
    const fs::path folder = spool.path() / "member";
    fs::create_directory(folder);
    // create_directory leaves the permissions to the umask, so owner-only access is set
    // explicitly.
    fs::permissions(folder, fs::perms(0700));
    const QString letter = pdf("letter.pdf", 3);
    // Spools a copy of the letter for the given number and returns the path of its PDF.
    // writeSpoolJob gives back the job's name without an extension, so ".pdf" is added to get the
    // path the send tab shows.
    const auto spoolJob = [&](const std::string& number) {
        const printer::UniqueFd document(::open(letter.toLocal8Bit().constData(), O_RDONLY));
        const printer::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
        return QString::fromStdString(
            (folder / (printer::writeSpoolJob(dir.get(), document.get(), {number, "견적서", 7, 1000}) + ".pdf"))
                .string());
    };
    for (const bool shown : {true, false}) {
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(std::string(shown ? "shown" : "not shown") + (refused ? ", refused" : ", sent"));
            setMember(kMemberBalance, kMemberFaxPrice);
            m_db.runScript("DELETE FROM SF_DB");
            test::resetRecorder();
            // 0 makes the gateway refuse the job, 1 makes it accept.
            test::recorder().script.submitResult = refused ? 0 : 1;
            const QString job = spoolJob("0212345678");
            const auto form = documentForm();
            // The job is already in the folder, and its row is expected at once, without running
            // the event loop: the first look happens inside this call and not after the first 50
            // ms.
            form->watchPrintJobs(QString::fromStdString(folder.string()), 50ms);
            ASSERT_EQ(form->printJobs()->jobs().rowCount(), 1);
            if (shown)
                showActive(*form);
            ASSERT_EQ(form->ui()->eFile->text(), job) << "the job is opened on the send tab";
            ASSERT_EQ(form->ui()->eFax->text(), "0212345678");
            // Only the ID and password are set by hand; fill() would also overwrite the fax number
            // and the file that the job put there.
            form->ui()->eID->setText(kMemberId);
            form->ui()->ePW->setText(kMemberPassword);

            form->btSendClick();

            EXPECT_EQ(submitted().size(), 1u);
            if (refused) {
                EXPECT_TRUE(QFile::exists(job));
                EXPECT_EQ(form->printJobs()->jobs().rowCount(), 1);
                EXPECT_EQ(balance(), kMemberBalance);
                // A job left behind would make two rows in the next case, which expects one, and
                // would fail the empty-folder check below.
                ASSERT_TRUE(form->printJobs()->removeJobOfPdf(job)); // the next case spools its own
            } else {
                EXPECT_EQ(balance(), kMemberBalance - 3 * kMemberFaxPrice) << "its three pages";
                EXPECT_FALSE(QFile::exists(job));
                EXPECT_EQ(form->printJobs()->jobs().rowCount(), 0);
                EXPECT_EQ(form->ui()->cbPrintJobs->count(), 0);
                // 150 ms at one look every 50 ms leaves time for about three more looks.
                QTest::qWait(150); // the next looks at the folder do not bring it back
                EXPECT_EQ(form->printJobs()->jobs().rowCount(), 0);
            }
            // Looks at the whole folder, so anything left beside the PDF is caught too.
            EXPECT_TRUE(printertest::namesIn(folder).empty());
        }
    }
}

} // namespace
