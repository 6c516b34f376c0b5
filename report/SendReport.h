#pragma once
// The transmission report of one send: a one-page A4 PDF a member keeps or prints, with the send's
// details and a reduced picture of its first page. Written for a send row of the history or right
// after a send; everything it shows is passed in, nothing is looked up.

#include <QDateTime>
#include <QImage>
#include <QString>

namespace report {

struct SendReportData {
    QString serviceName; // the application title, at the head of the report
    QString companyName; // the company that provides the service, at its foot
    QString memberId;
    QString recipient; // the fax number as typed, or several of them
    QDateTime sentAt;
    QString dateFormat = QStringLiteral("yyyy-MM-dd"); // the short-date setting the history shows
    int pages = 0;                                     // 0: not known (a history row whose charge does not tell)
    double charge = 0;
    QString result;   // the send row's status, "전송" for a send the gateway took
    QImage firstPage; // null when there is none; its resolution decides its shape (FaxPage.h)
};

struct SendReportOutcome {
    bool written = false;
    QString failure; // Korean, for the member, when not written
};

// Writes the report to `path` as a whole file: afterwards the complete PDF is there, or the file is
// as it was before.
SendReportOutcome writeSendReport(const SendReportData& report, const QString& path);

} // namespace report
