#pragma once
// The member's recent fax numbers, offered by a completer on the fax number box: taken from the
// member's own sent faxes, newest first, each number once.

#include <QCompleter>
#include <QString>
#include <QStringList>
#include <optional>

class QLineEdit;
class QStringListModel;

namespace remotequery {
class Query;
}

namespace faxui {

// Completes the entry being typed: with several numbers in the box only the text after the last
// separator is matched, and a choice replaces that entry and keeps the ones before it.
class FaxNumberCompleter : public QCompleter {
public:
    using QCompleter::QCompleter;

    QStringList splitPath(const QString& path) const override;
    QString pathFromIndex(const QModelIndex& index) const override;
};

class RecentFaxNumbers {
public:
    // Sets the completer on box; the numbers are read with query (a scratch query: it is closed
    // again once they are taken).
    RecentFaxNumbers(QLineEdit& box, remotequery::Query& query);

    // Offers memberId's numbers, reading them when another member's (or none) are offered now.
    // A failed read has shown OpenTable's message and offers none.
    void offerFor(const QString& memberId);
    // Offers nothing, as when nobody is logged in.
    void forget();
    // Numbers just sent, the last first, ahead of the others; memberId's list only.
    void putFirst(const QString& memberId, const QStringList& sent);

    QStringList numbers() const;

    // The most numbers offered.
    static constexpr int kMaxNumbers = 20;

private:
    remotequery::Query& m_query;
    QStringListModel* m_model;
    std::optional<QString> m_member; // whose numbers are offered
};

} // namespace faxui
