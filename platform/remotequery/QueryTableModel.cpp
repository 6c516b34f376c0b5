/*
 * Shows a query's current result to Qt views without copying it: counts, cells and headers are
 * read through the query on demand. The query's signals drive the views: a replaced or dropped
 * result resets the model, a changed display format repaints one column. A closed query counts as
 * zero rows and columns.
 */
#include "platform/remotequery/QueryTableModel.h"

#include "platform/remotequery/Query.h"

namespace remotequery {

QueryTableModel::QueryTableModel(Query& query, QObject* parent)
    : QAbstractTableModel(parent)
    , m_query(query) {
    connect(&m_query, &Query::resultChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(&m_query, &Query::displayFormatChanged, this, [this](int column) {
        // With no rows there is no cell to repaint, and rowCount() - 1 would name row -1.
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0, column), index(rowCount() - 1, column), {Qt::DisplayRole});
    });
}

int QueryTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_query.isOpen() ? 0 : m_query.recordCount();
}

int QueryTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_query.isOpen() ? 0 : m_query.fieldCount();
}

QVariant QueryTableModel::data(const QModelIndex& index, int role) const {
    // Both counts are zero for a closed query, so a stale index ends here before the query could
    // throw.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return m_query.displayValue(index.row(), index.column());
    if (role == Qt::TextAlignmentRole) {
        const auto type = m_query.resultSet().columns()[static_cast<std::size_t>(index.column())].type;
        const bool numeric = type == protocol::ColumnType::Integer || type == protocol::ColumnType::Float;
        return static_cast<int>(Qt::AlignVCenter | (numeric ? Qt::AlignRight : Qt::AlignLeft));
    }
    return {};
}

QVariant QueryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers fall to the base class, which numbers them from 1.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_query.field(section).name();
}

Qt::ItemFlags QueryTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace remotequery
