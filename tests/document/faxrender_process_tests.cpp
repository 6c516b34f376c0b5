// faxrender as the client runs it: a child process answering through FaxRenderProcess, with its
// progress, its refusals in Korean, and a renderer that really crashes or hangs, which costs the
// caller a message and nothing else.
#include "document/DocumentProblem.h"
#include "document/FaxRenderProcess.h"
#include "tests/document/FaxDocuments.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace document;

class FaxRender : public testing::Test {
protected:
    FaxRender() {
        m_renderer.setProgram(QStringLiteral(FAXRENDER_PATH));
        doctest::writePdf(file("three.pdf"), doctest::a4TextPage(1) + doctest::a4TextPage(2) + doctest::a4TextPage(3));
    }

    QString file(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // The outcome of one run, waiting a bounded time for it.
    FaxRenderOutcome outcomeOf(const std::function<void()>& start) {
        // The spy is connected before start(), and wait() counts only signals that arrive while it
        // runs. An outcome emitted inside start() itself would therefore fail the wait after 60
        // seconds.
        QSignalSpy finished(&m_renderer, &FaxRenderProcess::finished);
        start();
        EXPECT_TRUE(finished.wait(60000)) << "no outcome";
        EXPECT_EQ(finished.size(), 1);
        EXPECT_FALSE(m_renderer.isRunning());
        // After a timeout the list is empty, so a default outcome is returned instead of indexing
        // into nothing, and the caller's checks still run.
        return finished.isEmpty() ? FaxRenderOutcome{} : finished.at(0).at(0).value<FaxRenderOutcome>();
    }

    // Declared before m_renderer, so it is destroyed after it: the folder outlives the process
    // object that works in it.
    QTemporaryDir m_dir;
    FaxRenderProcess m_renderer;
};

TEST_F(FaxRender, InfoFaxAndPreviewAnswerThroughTheChild) {
    QImage(40, 30, QImage::Format_RGB32).save(file("small.bmp"));

    const FaxRenderOutcome info = outcomeOf([&] { m_renderer.inspect({file("three.pdf"), file("small.bmp")}); });
    EXPECT_EQ(info.problem, std::nullopt);
    EXPECT_EQ(info.kinds, (QStringList{QStringLiteral("pdf"), QStringLiteral("bmp")}));
    // Pages are summed over the files: 3 from the PDF and 1 from the bitmap.
    EXPECT_EQ(info.pages, 4);

    // Created after the inspect run, so it records the fax run alone: (1, 3), (2, 3), (3, 3).
    QSignalSpy progress(&m_renderer, &FaxRenderProcess::pageRendered);
    const FaxRenderOutcome fax = outcomeOf([&] { m_renderer.renderFax({file("three.pdf")}, file("fax.tiff")); });
    EXPECT_EQ(fax.problem, std::nullopt) << fax.message.toStdString();
    EXPECT_EQ(fax.pages, 3);
    ASSERT_EQ(progress.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(progress.at(i), (QList<QVariant>{i + 1, 3}));
    }
    EXPECT_EQ(doctest::readFaxPages(file("fax.tiff")).size(), 3u);

    const FaxRenderOutcome preview = outcomeOf([&] { m_renderer.renderPreview(file("three.pdf"), 2, file("p2.png")); });
    EXPECT_EQ(preview.problem, std::nullopt);
    const QImage page(file("p2.png"));
    EXPECT_EQ(page.size(), QSize(1728, 2292));
    EXPECT_TRUE(page.allGray());
}

TEST_F(FaxRender, ARefusalArrivesAsItsProblemWithItsKoreanMessage) {
    QFile notes(file("notes.pdf"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a PDF");
    notes.close();
    const FaxRenderOutcome outcome = outcomeOf([&] { m_renderer.renderFax({file("notes.pdf")}, file("fax.tiff")); });
    EXPECT_EQ(outcome.problem, DocumentProblem::ContentNotAsNamed);
    EXPECT_EQ(outcome.message, problemMessage(DocumentProblem::ContentNotAsNamed));
    EXPECT_FALSE(QFile::exists(file("fax.tiff")));

    // A page beyond the document is a wrong request, not a crash of the caller.
    const FaxRenderOutcome beyond = outcomeOf([&] { m_renderer.renderPreview(file("three.pdf"), 4, file("p.png")); });
    EXPECT_TRUE(beyond.problem.has_value());
}

TEST_F(FaxRender, ARendererThatCrashesHangsOrIsMissingCostsAMessageAndTheNextRunWorks) {
    const struct {
        const char* what;
        QString program;
        DocumentProblem problem;
    } cases[] = {
        {"crashes", QStringLiteral(CRASHING_RENDERER_PATH), DocumentProblem::RendererCrashed},
        {"hangs", QStringLiteral(HANGING_RENDERER_PATH), DocumentProblem::RendererTimedOut},
        {"missing", file("no-such-renderer"), DocumentProblem::RendererMissing},
    };
    m_renderer.setTimeLimit(std::chrono::milliseconds(500));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_renderer.setProgram(c.program);
        const FaxRenderOutcome outcome =
            outcomeOf([&] { m_renderer.renderFax({file("three.pdf")}, file("fax.tiff")); });
        EXPECT_EQ(outcome.problem, c.problem);
        EXPECT_EQ(outcome.message, problemMessage(c.problem));
        EXPECT_FALSE(QFile::exists(file("fax.tiff")));
    }
    m_renderer.setProgram(QStringLiteral(FAXRENDER_PATH));
    m_renderer.setTimeLimit(std::chrono::minutes(1));
    EXPECT_EQ(outcomeOf([&] { m_renderer.inspect({file("three.pdf")}); }).pages, 3);
}

TEST_F(FaxRender, ANewRunStopsTheOneStillGoingAndOnlyTheNewOneReports) {
    m_renderer.setProgram(QStringLiteral(HANGING_RENDERER_PATH));
    // One spy spans both runs, so a late report from the stopped run would be counted too;
    // outcomeOf would wait for the first run to finish.
    QSignalSpy finished(&m_renderer, &FaxRenderProcess::finished);
    m_renderer.inspect({file("three.pdf")});
    ASSERT_TRUE(m_renderer.isRunning());
    m_renderer.setProgram(QStringLiteral(FAXRENDER_PATH));
    m_renderer.inspect({file("three.pdf")});
    ASSERT_TRUE(finished.wait(60000));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).value<FaxRenderOutcome>().pages, 3);
}

} // namespace
