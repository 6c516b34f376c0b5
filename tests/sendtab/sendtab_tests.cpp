#include "SpoolTestFiles.h"
#include "document/DocumentProblem.h"
#include "platform/dialogs/Dialogs.h"
#include "printer/SpoolWriter.h"
#include "printer/UniqueFd.h"
#include "tests/document/FaxDocuments.h"
#include "tests/ui/TestMainForm.h"
#include "ui/Main_Prg.h"
#include "ui/PagePreviewDialog.h"
#include "ui/PrintJobList.h"
#include "ui/SendDocument.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using document::DocumentProblem;

const QString kInspecting = QStringLiteral("문서를 살펴보는 중입니다...");

// A shown send tab whose documents are looked at by the real faxrender, and the files it attaches.
class SendTab : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_files.isValid());
        form.sendDocument().setRenderProgram(QStringLiteral(FAXRENDER_PATH));
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    QString file(const QString& name) const { return m_files.filePath(name); }

    QString threePagePdf() {
        const QString path = file("three.pdf");
        if (!QFile::exists(path))
            doctest::writePdf(path, doctest::a4TextPage(1) + doctest::a4TextPage(2) + doctest::a4TextPage(3));
        return path;
    }

    QString picture(const QString& name, const char* format) {
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QString path = file(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    QString textNamed(const QString& name) {
        const QString path = file(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a document at all\n");
        return path;
    }

    QString documentText() const { return form.ui()->lbDocument->text(); }
    QString documentState() const { return form.ui()->lbDocument->property("state").toString(); }

    bool waitForDocumentText(const QString& text, int ms = 30000) {
        return QTest::qWaitFor([&] { return documentText() == text; }, ms);
    }

    QTemporaryDir m_files;
    uitest::TestMainForm window;
    TMain_Form& form = window.form;
};

TEST_F(SendTab, ATypedFileShowsItsPagesOrWhyItCannotBeFaxed) {
    const struct {
        const char* what;
        QString path;
        QString shown;
        QString state;
    } cases[] = {
        {"three-page PDF", threePagePdf(), "PDF 문서, 3페이지", ""},
        {"picture", picture("photo.jpg", "JPG"), "그림(JPG), 1페이지", ""},
        {"BMP named .gif", picture("odd.gif", "BMP"), "그림(BMP), 1페이지", ""},
        {"text named .pdf", textNamed("letter.pdf"), document::problemMessage(DocumentProblem::ContentNotAsNamed),
         "refused"},
        {"no such file", file("missing.pdf"), document::problemMessage(DocumentProblem::Unreadable), "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form.ui()->eFile->clear();
        QTest::keyClicks(form.ui()->eFile, c.path);
        ASSERT_TRUE(waitForDocumentText(c.shown)) << documentText().toStdString();
        EXPECT_EQ(documentState(), c.state);
        EXPECT_EQ(form.ui()->lbDocument->toolTip(), c.shown);
    }
    // Emptying the box forgets the document.
    form.ui()->eFile->clear();
    EXPECT_TRUE(waitForDocumentText(QString(), 5000));
}

TEST_F(SendTab, AFileChosenInTheDialogIsLookedAtAndTheFirstFilterIsThePictures) {
    platform::ScopedRecordingDialogs dialogs;
    dialogs.recorder.nextFileNames.push_back(threePagePdf());
    form.eFileButton()->trigger();
    ASSERT_EQ(dialogs.recorder.fileRequests.size(), 1u);
    const QStringList filters = dialogs.recorder.fileRequests[0].filter.split(";;");
    ASSERT_GE(filters.size(), 2);
    EXPECT_EQ(filters[0], TMain_Form::kPictureFilter);
    EXPECT_EQ(filters[1], "PDF, TIFF 문서 (*.pdf *.tif *.tiff)");
    EXPECT_EQ(form.ui()->eFile->text(), threePagePdf());
    EXPECT_TRUE(waitForDocumentText("PDF 문서, 3페이지"));
}

// faxrender is a child process: while a stand-in that never answers runs, the window takes keys and
// timers; the runner's time limit then ends the wait with its message.
TEST_F(SendTab, TheWindowStaysResponsiveWhileTheRendererWorks) {
    form.sendDocument().setRenderProgram(QStringLiteral(HANGING_RENDERER_PATH));
    form.sendDocument().setTimeLimit(3s);
    form.openDocument(threePagePdf());
    EXPECT_EQ(documentText(), kInspecting);
    EXPECT_EQ(documentState(), "busy");
    ASSERT_TRUE(form.sendDocument().isInspecting());
    EXPECT_EQ(QApplication::focusWidget(), form.ui()->eFax);

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    QTest::keyClicks(form.ui()->eFax, "0212345678");
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 5; }, 2000));
    EXPECT_EQ(form.ui()->eFax->text(), "0212345678");
    EXPECT_TRUE(form.sendDocument().isInspecting()) << "the stand-in still runs meanwhile";
    EXPECT_EQ(documentText(), kInspecting);

    EXPECT_TRUE(waitForDocumentText(document::problemMessage(DocumentProblem::RendererTimedOut), 15000));
    EXPECT_EQ(documentState(), "refused");
}

TEST_F(SendTab, InspectNowAnswersAtOnceForAnUnchangedFileAndLooksAgainWhenItChanges) {
    faxui::SendDocument& document = form.sendDocument();
    QSignalSpy looks(&document, &faxui::SendDocument::inspecting);
    const QString path = threePagePdf();
    const faxui::DocumentInspection first = document.inspectNow(path);
    EXPECT_TRUE(first.loadable());
    EXPECT_EQ(first.pages, 3);
    EXPECT_EQ(first.kinds, QStringList{"pdf"});
    EXPECT_EQ(first.path, path);
    EXPECT_EQ(looks.count(), 1);
    EXPECT_EQ(document.inspectNow(path).pages, 3);
    EXPECT_EQ(looks.count(), 1) << "an unchanged file is not looked at again";

    // Rewritten as one page, with a later modification time.
    QFile::remove(path);
    doctest::writePdf(path, doctest::a4TextPage(1));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(first.modified.addSecs(5), QFileDevice::FileModificationTime));
    f.close();
    EXPECT_EQ(document.inspectNow(path).pages, 1);
    EXPECT_EQ(looks.count(), 2);

    // A renderer that cannot be started is a refusal, not a hang.
    document.setRenderProgram(file("no-such-renderer"));
    const faxui::DocumentInspection missing = document.inspectNow(path);
    EXPECT_EQ(missing.problem, DocumentProblem::RendererMissing);
    EXPECT_FALSE(missing.loadable());
}

// Runs `whileOpen` on the preview dialog once it is shown, from inside its exec(), then closes it.
void withPreviewOf(TMain_Form& form, const std::function<void(faxui::PagePreviewDialog&)>& whileOpen, bool& opened) {
    opened = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = form.findChild<faxui::PagePreviewDialog*>();
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        opened = true;
        whileOpen(*dialog);
        dialog->close();
    });
    poll.start(20);
    QTest::mouseClick(form.ui()->btPreview, Qt::LeftButton);
}

TEST_F(SendTab, PreviewShowsTheRenderedPagesOneByOne) {
    form.openDocument(threePagePdf());
    ASSERT_TRUE(waitForDocumentText("PDF 문서, 3페이지"));
    QString pageLine;
    QSize firstPage;
    QString thirdLine;
    bool opened = false;
    withPreviewOf(
        form,
        [&](faxui::PagePreviewDialog& dialog) {
            const Ui::PagePreviewDialog& ui = *dialog.ui();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.lbImage->pixmap().isNull(); }, 30000));
            pageLine = ui.lbPage->text();
            firstPage = ui.lbImage->pixmap().size();
            dialog.showLastPage();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.lbImage->pixmap().isNull(); }, 30000));
            thirdLine = ui.lbPage->text();
        },
        opened);
    ASSERT_TRUE(opened);
    EXPECT_EQ(pageLine, "1 / 3 페이지");
    EXPECT_EQ(thirdLine, "3 / 3 페이지");
    // Fitted to the window at the page's true shape: A4 is taller than wide.
    EXPECT_GT(firstPage.height(), firstPage.width());
}

TEST_F(SendTab, PreviewOfAFileThatCannotBeFaxedSaysWhy) {
    const struct {
        QString path;
        QString says;
    } cases[] = {
        {textNamed("letter.pdf"), document::problemMessage(DocumentProblem::ContentNotAsNamed)},
        {QString(), QStringLiteral("미리 볼 첨부파일을 먼저 지정하시기바랍니다.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        platform::ScopedRecordingDialogs dialogs;
        form.ui()->eFile->setText(c.path);
        QTest::mouseClick(form.ui()->btPreview, Qt::LeftButton);
        ASSERT_EQ(dialogs.recorder.boxes.size(), 1u);
        EXPECT_EQ(dialogs.recorder.boxes[0].caption, "미리보기");
        EXPECT_EQ(dialogs.recorder.boxes[0].text, c.says);
        EXPECT_EQ(dialogs.recorder.boxes[0].icon, platform::BoxIcon::Information);
        EXPECT_EQ(form.findChild<faxui::PagePreviewDialog*>(), nullptr);
    }
}

// The member's spool folder, written as the fax queue writes it.
class SendTabPrintJobs : public SendTab {
protected:
    void SetUp() override {
        SendTab::SetUp();
        fs::create_directory(folder());
        fs::permissions(folder(), fs::perms(0700));
    }

    fs::path folder() const { return m_spool.path() / "member"; }

    printer::SpoolJob spool(const printer::JobTicket& ticket) {
        const printer::UniqueFd pdf(::open(threePagePdf().toLocal8Bit().constData(), O_RDONLY));
        const printer::UniqueFd dir(::open(folder().c_str(), O_RDONLY | O_DIRECTORY));
        const std::string stem = printer::writeSpoolJob(dir.get(), pdf.get(), ticket);
        printer::SpoolJob job;
        job.stem = QString::fromStdString(stem);
        job.pdfPath = QString::fromStdString((folder() / (stem + ".pdf")).string());
        job.ticketPath = QString::fromStdString((folder() / (stem + ".job")).string());
        return job;
    }

    void watch() { form.watchPrintJobs(QString::fromStdString(folder().string()), 50ms); }

    int listed() const { return form.ui()->cbPrintJobs->count(); }

    printertest::TempFolder m_spool;
};

TEST_F(SendTabPrintJobs, AJobArrivingOpensTheSendTabWithItsDocumentAndNumberUntilRemoved) {
    watch();
    form.ui()->PC->setCurrentWidget(form.ui()->tb_hw);
    EXPECT_FALSE(form.ui()->cbPrintJobs->isEnabled());
    EXPECT_FALSE(form.ui()->btRemoveJob->isEnabled());

    const printer::SpoolJob job = spool({"0212345678", "분기 보고서", 12, 1000});
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed() == 1; }, 10000));
    EXPECT_EQ(form.ui()->PC->currentWidget(), form.ui()->tb_sp);
    EXPECT_EQ(form.ui()->eFile->text(), job.pdfPath);
    EXPECT_EQ(form.ui()->eFax->text(), "0212345678");
    EXPECT_EQ(QApplication::focusWidget(), form.ui()->eFax);
    EXPECT_EQ(form.ui()->cbPrintJobs->currentText(), "분기 보고서 (0212345678)");
    EXPECT_TRUE(waitForDocumentText("PDF 문서, 3페이지"));
    EXPECT_TRUE(form.ui()->btRemoveJob->isEnabled());

    // The member types another file and a number; choosing the job in the list loads it again.
    form.ui()->eFile->setText(picture("other.jpg", "JPG"));
    form.ui()->eFax->setText("0311112222");
    form.ui()->cbPrintJobs->activated(0);
    EXPECT_EQ(form.ui()->eFile->text(), job.pdfPath);
    EXPECT_EQ(form.ui()->eFax->text(), "0212345678");

    QTest::mouseClick(form.ui()->btRemoveJob, Qt::LeftButton);
    EXPECT_EQ(listed(), 0);
    EXPECT_TRUE(printertest::namesIn(folder()).empty());
    EXPECT_EQ(form.ui()->eFile->text(), "") << "the removed job's document is not left attached";
    EXPECT_FALSE(form.ui()->cbPrintJobs->isEnabled());
    EXPECT_FALSE(form.ui()->btRemoveJob->isEnabled());
}

TEST_F(SendTabPrintJobs, JobsPresentAtStartAreListedAndTheNewestIsOpenedWithItsOwnNumberOnly) {
    spool({"0212345678", "첫째", 8, 1000});
    const printer::SpoolJob later = spool({"", "둘째", 9, 2000});
    form.ui()->eFax->setText("0311112222");
    watch();
    EXPECT_EQ(listed(), 2);
    EXPECT_EQ(form.ui()->cbPrintJobs->itemText(0), "첫째 (0212345678)");
    EXPECT_EQ(form.ui()->cbPrintJobs->itemText(1), "둘째 (번호 없음)");
    EXPECT_EQ(form.ui()->eFile->text(), later.pdfPath);
    EXPECT_EQ(form.ui()->eFax->text(), "") << "the first job's number would send the second to it";
}

TEST_F(SendTabPrintJobs, ASuccessfulSendOfAJobRemovesItFromTheSpoolAndAnyOtherFileLeavesItAlone) {
    watch();
    const printer::SpoolJob first = spool({"0212345678", "첫째", 8, 1000});
    const printer::SpoolJob second = spool({"0311112222", "둘째", 9, 2000});
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed() == 2; }, 10000));

    form.sendSucceededFor(threePagePdf());
    EXPECT_EQ(listed(), 2);
    form.sendSucceededFor(first.pdfPath);
    EXPECT_EQ(listed(), 1);
    EXPECT_FALSE(QFile::exists(first.pdfPath));
    EXPECT_FALSE(QFile::exists(first.ticketPath));
    EXPECT_TRUE(QFile::exists(second.pdfPath));
    EXPECT_EQ(form.ui()->cbPrintJobs->itemText(0), "둘째 (0311112222)");
    // It does not come back at the next looks.
    QTest::qWait(200);
    EXPECT_EQ(listed(), 1);
}

TEST_F(SendTabPrintJobs, AFolderOthersMayWriteIsSaidOnceAndItsJobsAreNotTaken) {
    spool({"0212345678", "심은 작업", 8, 1000});
    fs::permissions(folder(), fs::perms(0777));
    platform::ScopedRecordingDialogs dialogs;
    watch();
    QTest::qWait(400); // several looks at 50 ms
    ASSERT_EQ(dialogs.recorder.boxes.size(), 1u);
    EXPECT_EQ(dialogs.recorder.boxes[0].caption, "팩스 인쇄 폴더");
    EXPECT_NE(dialogs.recorder.boxes[0].text.indexOf("다른 사용자가 쓸 수 있어"), -1);
    EXPECT_EQ(listed(), 0);
    EXPECT_EQ(form.ui()->eFile->text(), "");
}

// "faxclient %f" of a file manager: the window opens with the file attached and looked at.
TEST(SendTabCommandLine, TheOnlyArgumentAFileOpensItOnTheSendTab) {
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString path = files.filePath("보고서.pdf");
    doctest::writePdf(path, doctest::a4TextPage(1) + doctest::a4TextPage(2));
    platform::ScopedRecordingDialogs dialogs;
    QTemporaryDir programFolder;
    uitest::WindowParts parts(uitest::unreachableServer(), {}, programFolder.path());
    TMain_Form form(parts.context({path}));
    form.sendDocument().setRenderProgram(QStringLiteral(FAXRENDER_PATH));
    form.FormCreate();
    EXPECT_FALSE(form.context().commandLine.isSending());
    EXPECT_EQ(form.ui()->eFile->text(), path);
    EXPECT_EQ(form.ui()->PC->currentWidget(), form.ui()->tb_sp);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.ui()->lbDocument->text() == "PDF 문서, 2페이지"; }, 30000))
        << form.ui()->lbDocument->text().toStdString();
    EXPECT_FALSE(parts.termination.isRequested());
}

} // namespace
