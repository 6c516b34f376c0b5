/*
 * Fills a completer on a line edit with one member's fax numbers and completes only the entry
 * being typed. offerFor() reads the numbers once per member and remembers whose they are;
 * putFirst() then updates that list without another query, and forget() empties it. Both completer
 * overrides cut the text at the same position, so what is matched is also what a choice replaces.
 */
#include "ui/RecentFaxNumbers.h"

#include "data/DB_Utils.h"
#include "data/FaxRecipients.h"
#include "platform/remotequery/Query.h"

#include <QLineEdit>
#include <QStringListModel>

namespace faxui {

namespace {

// The blanks the member typed after the last separator stay; the entry after them is completed.
qsizetype completedEntryStart(const QString& text) {
    // If the entry begins at index 5 with one blank, the result is 6; if only blanks follow, it is
    // the text's length and the entry is empty.
    qsizetype start = FaxRecipients::entryBeingTypedStart(text);
    while (start < text.size() && text[start].isSpace())
        ++start;
    return start;
}

} // namespace

QStringList FaxNumberCompleter::splitPath(const QString& path) const {
    return {path.sliced(completedEntryStart(path)).trimmed()};
}

QString FaxNumberCompleter::pathFromIndex(const QModelIndex& index) const {
    // The box's text when completion began; a highlighted choice replaces only its last entry.
    const QString typed = completionPrefix();
    return typed.first(completedEntryStart(typed)) + QCompleter::pathFromIndex(index);
}

RecentFaxNumbers::RecentFaxNumbers(QLineEdit& box, remotequery::Query& query)
    : m_query(query)
    , m_model(new QStringListModel(&box)) {
    // The box is the parent of completer and model, so both are deleted with it.
    auto* completer = new FaxNumberCompleter(m_model, &box);
    completer->setObjectName(QStringLiteral("eFaxCompleter"));
    // Newest first, as read; the popup keeps that order.
    completer->setModelSorting(QCompleter::UnsortedModel);
    box.setCompleter(completer);
}

void RecentFaxNumbers::offerFor(const QString& memberId) {
    if (m_member == memberId)
        return;
    // Cleared before the read, so a failure leaves no other member's numbers on offer, and the
    // unset m_member lets the next call try again.
    forget();
    // Grouping yields each number once, ranked by its highest SF_COUNT.
    OpenTable(m_query, QStringLiteral("SF_DB"), QStringLiteral("SF_YOU_HDP"), QStringLiteral("SF_YOU_HDP"),
              QStringLiteral("SF_GUBUN = 'FAX' and SF_YN = '전송' And G_ID = ") + QuotedSql(memberId) +
                  QStringLiteral(" Group By SF_YOU_HDP"),
              QStringLiteral("Max(SF_COUNT) Desc"), kMaxNumbers);
    if (!m_query.isOpen())
        return;
    QStringList numbers;
    for (int row = 0; row < m_query.recordCount(); ++row) {
        const QString number = m_query.displayValue(row, 0).toString();
        if (!number.isEmpty())
            numbers.append(number);
    }
    m_query.close();
    m_model->setStringList(numbers);
    m_member = memberId;
}

void RecentFaxNumbers::forget() {
    m_model->setStringList({});
    m_member.reset();
}

void RecentFaxNumbers::putFirst(const QString& memberId, const QStringList& sent) {
    if (m_member != memberId)
        return;
    QStringList numbers = m_model->stringList();
    for (const QString& number : sent) {
        // Removing before prepending keeps numbers unique: with A, B listed, sending C, A gives A,
        // C, B.
        numbers.removeAll(number);
        numbers.prepend(number);
    }
    m_model->setStringList(numbers.mid(0, kMaxNumbers));
}

QStringList RecentFaxNumbers::numbers() const {
    return m_model->stringList();
}

} // namespace faxui
