/*
 * Builds SQL text and runs it on the caller's query or on the shared ScratchQuery. Failures take
 * two routes: OpenTable and NextCounter catch them, log their kind and show a message box, while
 * ExecSql and ExecSqlAtomic let them reach the caller. OpenTable puts its arguments into the
 * statement as they are, so text values inside a where clause must have gone through QuotedSql
 * beforehand.
 */
#include "data/DB_Utils.h"

#include "data/DM1_Prg.h"
#include "data/DataLog.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/remotequery/QueryError.h"

#include <QCursor>
#include <QGuiApplication>
#include <QStringBuilder>

namespace {

const QString kOpenTableFailed =
    QStringLiteral("[서버 저장에러] 자료 접근에 문제가 있습니다.. 다시 모든화면을 닫고 다시 시작하십시요...");
// The two counter messages differ only in their final periods.
const QString kCounterNotTaken = QStringLiteral("자료(Data)서버 연결를 다시한번 확인하시기바랍니다.");
const QString kCounterFailed = QStringLiteral("자료(Data)서버 연결를 다시한번 확인하시기바랍니다...");

// Attempts follow one another without a pause, and each costs a select and an update.
constexpr int kCounterAttempts = 101;

// Shows the SQL wait cursor while alive; afterwards the default cursor, whatever was shown before.
class SqlWaitCursor {
public:
    SqlWaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~SqlWaitCursor() {
        // Qt keeps override cursors on a stack; a single restore would only uncover one set by an
        // outer caller, so the loop pops until none is left.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }
    SqlWaitCursor(const SqlWaitCursor&) = delete;
    SqlWaitCursor& operator=(const SqlWaitCursor&) = delete;
};

const char* failureKind(const std::exception& e) {
    // The pointer form of dynamic_cast yields null for other exception types, which are then
    // logged as internal.
    const auto* q = dynamic_cast<const remotequery::QueryError*>(&e);
    if (!q)
        return "internal";
    switch (q->kind()) {
    case remotequery::QueryError::Kind::Transport:
        return "transport";
    case remotequery::QueryError::Kind::Refused:
        return "refused";
    case remotequery::QueryError::Kind::NoFreeConnection:
        return "no free connection";
    case remotequery::QueryError::Kind::Usage:
        return "usage";
    }
    return "internal";
}

// Throws before any statement is sent, so a caller that gets the reference needs no null check.
remotequery::Query& scratchQuery() {
    if (!ScratchQuery)
        throw remotequery::QueryError(remotequery::QueryError::Kind::Usage,
                                      QStringLiteral("자료 서버와 연결할 준비가 되지 않아 아무것도 저장하지 "
                                                     "않았습니다. 프로그램을 다시 실행하시기 바랍니다."),
                                      QStringLiteral("the data module is not ready: no scratch query"));
    return *ScratchQuery;
}

} // namespace

void OpenTable(remotequery::Query& q, const QString& table, const QString& keys, const QString& fields,
               const QString& where, const QString& order, int maxRecords) {
    const SqlWaitCursor cursor;
    try {
        q.setTableName(table);
        q.setKeyFields(keys);
        q.close();
        q.clearSql();
        q.addSqlLine(u"Select " % fields % u" From " % table);
        if (!where.isEmpty())
            q.addSqlLine(u"Where " % where);
        if (!order.isEmpty())
            q.addSqlLine(u"Order By " % order);
        q.setFetchLimit(maxRecords);
        q.open();
    } catch (const std::exception& e) {
        qCWarning(lcData) << "loading" << table << "into" << q.objectName() << "failed:" << failureKind(e);
        q.close();
        platform::plainBox(kOpenTableFailed);
    }
}

int ExecSql(const QString& statement) {
    if (!ScratchQuery)
        return -1;
    ScratchQuery->close();
    ScratchQuery->setSql(statement);
    return ScratchQuery->execute();
}

void ExecSqlAtomic(const QStringList& statements) {
    remotequery::Query& q = scratchQuery();
    q.close();
    q.clearSql();
    q.executeBatch(statements);
}

int NextCounter(remotequery::Query& q, const QString& name) {
    try {
        int affected = 0;
        for (int attempt = 0; attempt < kCounterAttempts; ++attempt) {
            q.close();
            q.setSql(QStringLiteral("Select MAX_COUNT From MAXTABLEDB where TABLE_NAME = ") + QuotedSql(name));
            q.open();
            const int current = q.field(0).asInteger();
            q.close();
            q.clearSql();
            // The old value in the condition makes the increment safe against other clients. If 41
            // was read, the row changes only while it still holds 41, and 42 is returned; if
            // another client has already made it 42, no row matches and the loop reads again. Both
            // values go into one arg() call, which substitutes in a single pass, so a name
            // containing %2 is left intact.
            q.setSql(QStringLiteral("Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = %1) and "
                                    "(MAX_COUNT = %2)")
                         .arg(QuotedSql(name), QString::number(current)));
            affected = q.execute();
            if (affected > 0)
                return current + 1;
            // Another client moved the counter first (or it has no row): read it again.
        }
        qCWarning(lcData) << "counter not taken after" << kCounterAttempts << "attempts";
        if (affected == 0)
            platform::plainBox(kCounterNotTaken);
    } catch (const std::exception& e) {
        qCWarning(lcData) << "taking a counter failed:" << failureKind(e);
        platform::plainBox(kCounterFailed);
    }
    // Reached both when the attempts run out and after an exception.
    return kNoCounterValue;
}

// Compares with the ASCII range because QChar::isDigit would also accept the digits of other
// scripts. "010-1234" becomes "0101234", and a text without digits gives an empty string.
QString KeepDigits(const QString& text) {
    QString digits;
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    return digits;
}

// Quotes inside are doubled before the outer pair is added, otherwise the outer pair would be
// doubled too. O'Neil becomes 'O''Neil', and an empty value becomes ''.
QString QuotedSql(const QString& value) {
    QString quoted = value;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}
