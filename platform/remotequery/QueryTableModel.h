#pragma once
// A read-only table model over a query's result set, for the listing grids: one row per record,
// one column per field, headed by the field names, numbers in their display format.

#include <QAbstractTableModel>

namespace remotequery {

class Query;

class QueryTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit QueryTableModel(Query& query, QObject* parent = nullptr);

    Query& query() const { return m_query; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    Query& m_query;
};

} // namespace remotequery
