// Writes a sample transmission report for the docs: report_sample <file.pdf>
// (docs/screenshots/send-report.png is its page: pdftoppm -png -r 72 -singlefile <file.pdf> <name>).
#include "report/SendReport.h"
#include "tests/report/SampleFaxPages.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    // A platform already chosen by the caller is kept; otherwise the offscreen one needs no
    // display. The variable must be set before the application object is built, which reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Drawing text needs this object, so it comes before the sample page. It also takes Qt's own
    // options out of argc, and the check below counts what is left.
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: report_sample <file.pdf>\n");
        return 2;
    }
    report::SendReportData data;
    data.serviceName = QStringLiteral("Tavrel 팩스[Fax]발송 Update 2008/01/25");
    data.companyName = QStringLiteral("Tavrel www.tavrel.local");
    data.memberId = QStringLiteral("member01");
    data.recipient = QStringLiteral("02-1234-5678");
    data.sentAt = QDateTime(QDate(2008, 1, 25), QTime(14, 3, 9));
    data.pages = 3;
    data.charge = 300;
    data.result = QStringLiteral("전송");
    data.firstPage = reporttest::sampleFaxPage(1, 3);
    const report::SendReportOutcome outcome = report::writeSendReport(data, QString::fromLocal8Bit(argv[1]));
    // Exit code 1 means the report was not written, 2 a wrong call.
    if (!outcome.written) {
        std::fprintf(stderr, "report_sample: %s\n", qPrintable(outcome.failure));
        return 1;
    }
    return 0;
}
