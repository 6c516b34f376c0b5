#include "data/FaxRecipients.h"

#include "cp949/Cp949.h"
#include "data/ColumnSizes.h"
#include "data/DB_Utils.h"

#include <QStringList>
#include <algorithm>

namespace {

bool isSeparator(QChar c) {
    return c == u',' || c == u';';
}

QStringList splitEntries(const QString& text) {
    QStringList entries;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isSeparator(text[i])) {
            entries.append(text.sliced(start, i - start).trimmed());
            start = i + 1;
        }
    }
    const QString last = text.sliced(start).trimmed();
    // A trailing separator ends the entry before it; it does not open an empty one.
    if (!last.isEmpty() || entries.isEmpty())
        entries.append(last);
    return entries;
}

using FaultKind = FaxRecipients::Fault::Kind;

std::optional<FaultKind> faultOf(const QString& entry, const QString& digits) {
    if (entry.isEmpty())
        return FaultKind::EmptyEntry;
    if (digits.isEmpty())
        return FaultKind::NoDigits;
    // The send row keeps the entry as typed, not only its digits.
    if (cp949Size(entry) > columnsize::SF_YOU_HDP)
        return FaultKind::TooLong;
    return std::nullopt;
}

} // namespace

FaxRecipients::FaxRecipients(const QString& text) {
    const QStringList entries = splitEntries(text);
    if (std::all_of(entries.begin(), entries.end(), [](const QString& e) { return e.isEmpty(); })) {
        m_fault = Fault{Fault::Kind::NoNumber, 0, QString()};
        return;
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString& entry = entries[i];
        const QString digits = KeepDigits(entry);
        if (const std::optional<Fault::Kind> fault = faultOf(entry, digits)) {
            m_fault = Fault{*fault, static_cast<int>(i + 1), entry};
            m_entries.clear();
            return;
        }
        m_entries.push_back({entry, digits});
    }
}

QString FaxRecipients::gatewayList(const QString& memberId) const {
    if (m_entries.size() == 1)
        return memberId + u':' + m_entries.front().digits;
    QString list;
    for (const FaxRecipient& r : m_entries)
        list += memberId + u':' + r.digits + u';';
    return list;
}

qsizetype FaxRecipients::entryBeingTypedStart(const QString& text) {
    for (qsizetype i = text.size(); i > 0; --i)
        if (isSeparator(text[i - 1]))
            return i;
    return 0;
}
