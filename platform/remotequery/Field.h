#pragma once
// A field of a query's current record (the first row of its result). Light: it names a column
// and reads the query each time, so reading after the query closed is an error, as it should be.

#include <QDate>
#include <QString>
#include <QTime>
#include <cstddef>

namespace remotequery {

class Query;

class Field {
public:
    Field(const Query& query, std::size_t column)
        : m_query(&query)
        , m_column(column) {}

    QString name() const;
    // An empty result set or a null cell: 0, 0.0 and empty text.
    bool isNull() const;
    int asInteger() const;
    double asFloat() const;
    QString asText() const;
    QDate asDate() const;
    QTime asTime() const;

private:
    const Query* m_query;
    std::size_t m_column;
};

} // namespace remotequery
