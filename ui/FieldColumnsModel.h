#pragma once
// Shows chosen columns of a result set, found by field name, in a fixed order with titles of their
// own: the grids list only some of the fields a query fetches ("Select *"), and the result's column
// order is the table's, not the grid's.

#include <QAbstractProxyModel>
#include <QString>
#include <vector>

class QTableView;

namespace faxui {

struct GridColumn {
    QString field; // name of the result column (as the source's horizontal header names it)
    QString title; // title shown in the grid's title row
    // Pixels; 0: as wide as the field's display width in characters shows in the grid's font (a
    // text as many characters as its column holds bytes, a date its short-date text, a whole
    // number ten digits and a sign, an amount 15 significant digits, a point and a sign), with the
    // cell's margins, and at least as wide as the title.
    int width = 0;
    Qt::Alignment titleAlignment = Qt::AlignLeft | Qt::AlignVCenter;
};

class FieldColumnsModel final : public QAbstractProxyModel {
public:
    explicit FieldColumnsModel(std::vector<GridColumn> columns, QObject* parent = nullptr);

    const std::vector<GridColumn>& columns() const { return m_columns; }
    // Dates show in this format (Qt's codes), times as 24-hour hh:mm:ss.
    void setDateFormat(const QString& format);
    const QString& dateFormat() const { return m_dateFormat; }
    // Source column shown as column `column`, or -1 when the source has no field of that name.
    int sourceColumnOf(int column) const;

    void setSourceModel(QAbstractItemModel* source) override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void findSourceColumns();

    std::vector<GridColumn> m_columns;
    QString m_dateFormat = QStringLiteral("yyyy-MM-dd");
    std::vector<int> m_sourceColumns;
    std::vector<QMetaObject::Connection> m_sourceConnections;
};

// Shows `model` in `grid` as a read-only list: whole-row selection, the column widths of the
// model's columns (those without one from their field's display width), and widths the user
// dragged kept across reloads of the source.
void bindGrid(QTableView& grid, FieldColumnsModel& model);

} // namespace faxui
