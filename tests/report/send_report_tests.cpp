// The transmission report as a member's PDF reader sees it: its texts read back by pdftotext, its
// font, page and picture as pdffonts, pdfinfo and pdfimages list them.
#include "report/FaxPage.h"
#include "report/SendReport.h"
#include "tests/report/SampleFaxPages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// What a poppler tool printed for `pdf`; fails the test when it does not run to a clean end.
QString runTool(const char* tool, QStringList arguments, const QString& pdf) {
    // The file follows the options. pdftotext takes its output name last, and a dash there sends
    // the text to standard output instead of a file beside the PDF.
    arguments << pdf;
    if (QLatin1String(tool) == QLatin1String(PDFTOTEXT))
        arguments << QStringLiteral("-");
    QProcess process;
    process.start(QString::fromLocal8Bit(tool), arguments);
    // A tool that cannot be started skips the second wait, so it costs at most the first 10
    // seconds.
    const bool finished = process.waitForStarted(10000) && process.waitForFinished(30000);
    EXPECT_TRUE(finished) << tool << " did not finish";
    EXPECT_EQ(process.exitCode(), 0) << tool << ": " << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The layout mode pads columns with blanks and a long cell breaks over lines; folding each run
// into one blank lets a caption and its value be searched for as one phrase.
QString collapsed(QString text) {
    return text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" ")).trimmed();
}

// The starting data of these tests: one sent page with a picture, charge 100. A test changes just
// the fields it is about.
report::SendReportData sentFax() {
    report::SendReportData data;
    data.serviceName = QStringLiteral("Tavrel 팩스[Fax]발송 Update 2008/01/25");
    data.companyName = QStringLiteral("Tavrel");
    data.memberId = QStringLiteral("member01");
    data.recipient = QStringLiteral("02-1234-5678");
    data.sentAt = QDateTime(QDate(2008, 1, 25), QTime(14, 3, 9));
    data.pages = 1;
    data.charge = 100;
    data.result = QStringLiteral("전송");
    data.firstPage = reporttest::sampleFaxPage(1, 1);
    return data;
}

// Each test has its own temporary folder, deleted along with the fixture, so reports of different
// tests cannot meet even though write uses one fixed name.
class SendReportFixture : public testing::Test {
protected:
    // A failed write is recorded but does not stop the test, and the path comes back either way.
    QString write(const report::SendReportData& data) {
        const QString path = m_folder.filePath(QStringLiteral("report.pdf"));
        const report::SendReportOutcome outcome = report::writeSendReport(data, path);
        EXPECT_TRUE(outcome.written) << outcome.failure.toStdString();
        return path;
    }
    QTemporaryDir m_folder;
};

struct FieldsCase {
    const char* name;
    // Applied to the data of sentFax before writing; an empty function leaves it as it is.
    std::function<void(report::SendReportData&)> change;
    std::vector<QString> lines; // caption and value as the reader shows them, blanks collapsed
};

class SendReportFields : public SendReportFixture, public testing::WithParamInterface<FieldsCase> {};

// Entry i is 031-(200 + i)-(1000 + 37i), so 24 entries run from 031-200-1000 to 031-223-1851. No
// two are alike, so a lost or swapped number breaks the match.
QString numberList(int count) {
    QStringList numbers;
    for (int i = 0; i < count; ++i)
        numbers << QStringLiteral("031-%1-%2").arg(200 + i).arg(1000 + 37 * i);
    return numbers.join(QStringLiteral(", "));
}

// The service name, title and company must appear whatever the row changes; the row's own lines
// are then looked for anywhere in the text, so their order on the page is not checked.
TEST_P(SendReportFields, ReadBackExactly) {
    report::SendReportData data = sentFax();
    GetParam().change(data);
    const QString text = collapsed(runTool(PDFTOTEXT, {QStringLiteral("-layout")}, write(data)));
    for (const QString& line : {QStringLiteral("Tavrel 팩스[Fax]발송 Update 2008/01/25"),
                                QStringLiteral("팩스 전송 보고서"), QStringLiteral("Tavrel")})
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << " not in:\n" << text.toStdString();
    for (const QString& line : GetParam().lines)
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << " not in:\n" << text.toStdString();
}

// The last argument turns each row's name into the test's suffix, so names must be unique and made
// of characters gtest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(
    Rows, SendReportFields,
    testing::Values(FieldsCase{"ASentPage",
                               [](report::SendReportData&) {},
                               {QStringLiteral("회원 ID member01"), QStringLiteral("수신번호 02-1234-5678"),
                                QStringLiteral("전송일시 2008-01-25 14:03:09"), QStringLiteral("페이지 수 1페이지"),
                                QStringLiteral("요금 100원"), QStringLiteral("결과 전송")}},
                    // Longer than a line: the list wraps inside its cell and reads back whole, in order.
                    FieldsCase{"ALongNumberListAndLargeAmounts",
                               [](report::SendReportData& d) {
                                   d.recipient = numberList(24);
                                   d.pages = 1250;
                                   // Checks digit grouping together with a kept fraction,
                                   // 1,234,567.5, where the whole charge of the first row shows no
                                   // decimals.
                                   d.charge = 1234567.5;
                               },
                               {QStringLiteral("수신번호 ") + numberList(24), QStringLiteral("페이지 수 1,250페이지"),
                                QStringLiteral("요금 1,234,567.5원")}},
                    FieldsCase{"AFreeSendWithAKoreanResultAndTheMembersDateFormat",
                               [](report::SendReportData& d) {
                                   // A free send must still print its charge, as 0, and not leave
                                   // the cell blank.
                                   d.charge = 0;
                                   d.result = QStringLiteral("대기 (회선 통화중)");
                                   d.memberId = QStringLiteral("홍길동'01");
                                   // The format governs the date alone: 2009-12-31 becomes
                                   // 09.12.31, while the time still follows as 23:59:58.
                                   d.dateFormat = QStringLiteral("yy.MM.dd");
                                   d.sentAt = QDateTime(QDate(2009, 12, 31), QTime(23, 59, 58));
                               },
                               {QStringLiteral("회원 ID 홍길동'01"), QStringLiteral("요금 0원"),
                                QStringLiteral("결과 대기 (회선 통화중)"),
                                QStringLiteral("전송일시 09.12.31 23:59:58")}}),
    [](const testing::TestParamInfo<FieldsCase>& row) { return std::string(row.param.name); });

TEST_F(SendReportFixture, IsOneA4PageWithItsKoreanFontEmbedded) {
    const QString pdf = write(sentFax());
    const QString info = runTool(PDFINFO, {}, pdf);
    // The line break right after the 1 keeps a count such as 10 from matching.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    // A4 is 595.28 by 841.89 points, so the height may be printed as 841.89 or rounded to 842;
    // both match.
    EXPECT_TRUE(info.contains(
        QRegularExpression(QStringLiteral("Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)? pts \\(A4\\)"))))
        << info.toStdString();

    // pdffonts: two heading lines, then one line per font: name type encoding emb sub uni object ID.
    const QStringList fonts = runTool(PDFFONTS, {}, pdf).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(fonts.isEmpty());
    bool nanum = false;
    for (const QString& font : fonts) {
        const QStringList columns = font.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_GE(columns.size(), 7) << font.toStdString();
        // Counted from the right, because a font type such as "CID TrueType" holds a blank and
        // shifts the columns after it. The object ID takes the last two columns, then come uni and
        // sub, which puts emb fifth from the end.
        EXPECT_EQ(columns[columns.size() - 5], QStringLiteral("yes")) << "not embedded: " << font.toStdString();
        // An embedded subset carries a tag before the font's name, hence a search and not an
        // equality. One such font is enough, though every listed font must be embedded.
        nanum = nanum || columns[0].contains(QStringLiteral("NanumBarunGothic"));
    }
    EXPECT_TRUE(nanum) << fonts.join(QLatin1Char('\n')).toStdString();
}

TEST_F(SendReportFixture, TheFirstPageIsReducedWithTheFaxAspect) {
    report::SendReportData data = sentFax();
    const QString pdf = write(data);
    // pdfimages -list: two heading lines, then "page num type width height ...".
    const QStringList images =
        runTool(PDFIMAGES, {QStringLiteral("-list")}, pdf).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(images.size(), 1) << images.join(QLatin1Char('\n')).toStdString();
    const QStringList columns = images[0].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const double width = columns[3].toDouble();
    const double height = columns[4].toDouble();
    EXPECT_LT(width, report::kFaxPageWidth) << "not reduced";
    // Shown pixel for pixel the page would be 1728 : 2292; with its rows at 196 per inch it is 1728 : 2385.
    const QSize square = report::squarePixelSize(data.firstPage);
    // The expected ratio is 2385 / 1728, about 1.380. Unstretched rows would give 2292 / 1728,
    // about 1.326, which is 0.054 off and well outside the tolerance; the 0.01 leaves room for
    // rounding to whole pixels.
    EXPECT_NEAR(height / width, static_cast<double>(square.height()) / square.width(), 0.01);
    EXPECT_FALSE(collapsed(runTool(PDFTOTEXT, {}, pdf)).contains(QStringLiteral("이미지가 없습니다")));
}

TEST_F(SendReportFixture, WithoutAFirstPageItSaysSoAndHasNoPicture) {
    report::SendReportData data = sentFax();
    data.firstPage = QImage();
    const QString pdf = write(data);
    EXPECT_TRUE(collapsed(runTool(PDFTOTEXT, {}, pdf)).contains(QStringLiteral("첫 페이지 이미지가 없습니다.")));
    // With no picture, just the two heading lines of the listing remain.
    EXPECT_EQ(runTool(PDFIMAGES, {QStringLiteral("-list")}, pdf).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(),
              2);
}

TEST_F(SendReportFixture, AnEarlierLongerFileIsReplacedWhole) {
    // This must be the same name that write uses, or the old file would not be the one replaced.
    const QString path = m_folder.filePath(QStringLiteral("report.pdf"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The filler is 4 MiB, far more than a report needs. Leftovers of it would show in the
        // checks below as the length, a wrong ending or a run of x.
        old.write(QByteArray(4 * 1024 * 1024, 'x'));
    }
    EXPECT_EQ(write(sentFax()), path);
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_LT(bytes.size(), 4 * 1024 * 1024);
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    // A line break may follow the end marker, so it is trimmed first.
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
    EXPECT_FALSE(bytes.contains("xxxxxxxx"));
}

TEST_F(SendReportFixture, AMissingFolderIsRefusedAndNothingIsMade) {
    // The subfolder is never created, so the path has no folder to be written into.
    const QString path = m_folder.filePath(QStringLiteral("gone/report.pdf"));
    const report::SendReportOutcome outcome = report::writeSendReport(sentFax(), path);
    EXPECT_FALSE(outcome.written);
    // Just the opening words of the failure text are fixed here, so the reason after them may
    // vary.
    EXPECT_TRUE(outcome.failure.startsWith(QStringLiteral("전송 보고서"))) << outcome.failure.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
