#pragma once
// A print job waiting in the member's spool folder for the send tab.

#include <QDateTime>
#include <QMetaType>
#include <QString>

namespace printer {

struct SpoolJob {
    QString stem; // names the pair in the folder: STEM.pdf and STEM.job
    QString pdfPath;
    QString ticketPath;
    QString number; // as the member printed it; the send tab checks it like a typed one
    QString title;
    qint64 cupsJobId = 0;
    QDateTime createdAt;

    bool operator==(const SpoolJob&) const = default;
};

} // namespace printer

Q_DECLARE_METATYPE(printer::SpoolJob)
