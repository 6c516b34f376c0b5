/*
 * Runs poppler's command-line tools on a PDF and turns what they print into a string or a count.
 * Both readers go through one process helper, which records a failed run without ending the test.
 */
#include "tests/report/PdfReadBack.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace reporttest {

namespace {

QString toolOutput(const char* tool, const QStringList& arguments) {
    QProcess process;
    process.start(QString::fromLocal8Bit(tool), arguments);
    const bool finished = process.waitForStarted(10000) && process.waitForFinished(30000);
    EXPECT_TRUE(finished) << tool << " did not finish";
    EXPECT_EQ(process.exitCode(), 0) << tool << ": " << process.readAllStandardError().toStdString();
    // A run that failed or ended with an error code gives an empty string, so partial output is
    // not compared.
    return finished && process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

} // namespace

QString pdfText(const QString& pdf) {
    return toolOutput(PDFTOTEXT, {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
        .replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "))
        .trimmed();
}

int pdfImageCount(const QString& pdf) {
    // A title line and a rule, then one line per picture.
    const QStringList lines = toolOutput(PDFIMAGES, {QStringLiteral("-list"), pdf}).split(u'\n', Qt::SkipEmptyParts);
    // Empty output gives 0 - 2 = -2, which is raised to 0; five lines give 3 pictures.
    return static_cast<int>(std::max<qsizetype>(lines.size() - 2, 0));
}

} // namespace reporttest
