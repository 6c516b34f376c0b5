#pragma once
// The query helpers every feature calls, and the rules for writing SQL text. Every statement is
// plain text; values are put into it with QuotedSql (text) or as bare decimal digits (numbers).

#include "platform/remotequery/Query.h"

#include <QString>
#include <QStringList>

// Loads "Select <fields> From <table> [Where <where>] [Order By <order>]" into q, at most
// maxRecords rows (0: all), with the SQL wait cursor shown meanwhile and the default cursor
// afterwards. A failure shows its own message box and leaves q closed; nothing is thrown, so a
// caller tells a failure from an empty result only by q being closed.
void OpenTable(remotequery::Query& q, const QString& table, const QString& keys, const QString& fields,
               const QString& where, const QString& order, int maxRecords);

// Runs one statement on ScratchQuery and returns the affected-row count; -1 (running nothing)
// when there is no scratch query yet. Failures throw remotequery::QueryError to the caller.
int ExecSql(const QString& statement);

// Runs the statements on ScratchQuery in one transaction: all are applied or none. Failures
// throw remotequery::QueryError, including the lack of a scratch query (unlike ExecSql, so that
// a charge is never silently left unrecorded).
void ExecSqlAtomic(const QStringList& statements);

// The value NextCounter returns after one of its failure messages. No counter hands it out.
inline constexpr int kNoCounterValue = -1;

// Takes the next number of the named counter in MAXTABLEDB with q: an optimistic
// compare-and-increment of at most 101 attempts. Returns the new number, or kNoCounterValue
// after showing its message (connection trouble, or 101 attempts without success); nothing is
// thrown. The caller must not insert a row with kNoCounterValue.
int NextCounter(remotequery::Query& q, const QString& name);

// The ASCII digits of text, in order; everything else is dropped.
QString KeepDigits(const QString& text);

// A text value for SQL: wrapped in single quotes, every single quote inside doubled.
QString QuotedSql(const QString& value);
