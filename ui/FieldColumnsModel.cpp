#include "ui/FieldColumnsModel.h"

#include <QDate>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <QTime>
#include <algorithm>
#include <memory>

namespace faxui {

namespace {

// The display widths, in characters, of the fields the lists show without a width of their own:
// SF_YN and SF_GUBUN are text(4), a date shows yyyy-mm-dd, COUNT a signed 32-bit count, SUM and
// P_PAY 15 significant digits. 0: a field not listed here keeps the grid's default width.
int fieldDisplayWidth(const QString& field) {
    static const struct {
        const char* field;
        int characters;
    } kWidths[] = {
        {"SF_YN", 4}, {"SF_GUBUN", 4}, {"SF_DATE", 10}, {"COUNT", 11}, {"SUM", 17}, {"P_PAY", 17},
    };
    for (const auto& w : kWidths)
        if (field.compare(QLatin1String(w.field), Qt::CaseInsensitive) == 0)
            return w.characters;
    return 0;
}

// As many digits in the grid's font, the cell's margins and the line between cells, and at least
// the width of the column's title.
int columnWidthFor(const QTableView& grid, int column, int characters) {
    // The margins the item delegate keeps on each side of a cell's text, and the line between cells.
    const int margins = 2 * (grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1) + 1;
    const int digits = grid.fontMetrics().horizontalAdvance(QString(characters, u'0'));
    return std::max(digits + margins, grid.horizontalHeader()->sectionSizeHint(column));
}

} // namespace

// m_sourceColumns takes its size from m_columns, which the class declares first; members are built
// in that order. All entries start at -1, meaning no source column found yet.
FieldColumnsModel::FieldColumnsModel(std::vector<GridColumn> columns, QObject* parent)
    : QAbstractProxyModel(parent)
    , m_columns(std::move(columns))
    , m_sourceColumns(m_columns.size(), -1) {}

int FieldColumnsModel::sourceColumnOf(int column) const {
    return column >= 0 && column < columnCount() ? m_sourceColumns[static_cast<size_t>(column)] : -1;
}

// The source is swapped inside one reset, so that views do not read cells through a lookup made
// for the old one. A null source is accepted and leaves the titles without rows.
void FieldColumnsModel::setSourceModel(QAbstractItemModel* source) {
    beginResetModel();
    // Otherwise the former source would go on driving inserts, removals and resets here.
    for (const auto& c : m_sourceConnections) {
        disconnect(c);
    }
    m_sourceConnections.clear();
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        // Rows pass straight through; anything that can move or rename columns remaps them.
        auto& c = m_sourceConnections;
        c.push_back(connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                            [this](const QModelIndex&, int first, int last) { beginInsertRows({}, first, last); }));
        c.push_back(connect(source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); }));
        c.push_back(connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                            [this](const QModelIndex&, int first, int last) { beginRemoveRows({}, first, last); }));
        c.push_back(connect(source, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); }));
        // Neighbouring source columns may be scattered or missing here, so the changed rows are
        // reported over their whole width instead of as a mapped column range.
        c.push_back(connect(source, &QAbstractItemModel::dataChanged, this,
                            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                                if (columnCount() > 0) {
                                    emit dataChanged(index(topLeft.row(), 0),
                                                     index(bottomRight.row(), columnCount() - 1));
                                }
                            }));
        c.push_back(connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); }));
        // The lookup is redone between the two halves of the reset: the source has its new columns
        // by then, and views read again only after endResetModel.
        c.push_back(connect(source, &QAbstractItemModel::modelReset, this, [this] {
            findSourceColumns();
            endResetModel();
        }));
        // The signals using this come after the source has changed, so the reset begins and ends
        // in one go. Views lose their selection with it.
        const auto remap = [this] {
            beginResetModel();
            findSourceColumns();
            endResetModel();
        };
        c.push_back(connect(source, &QAbstractItemModel::columnsInserted, this, remap));
        c.push_back(connect(source, &QAbstractItemModel::columnsRemoved, this, remap));
        c.push_back(connect(source, &QAbstractItemModel::columnsMoved, this, remap));
        c.push_back(connect(source, &QAbstractItemModel::rowsMoved, this, remap));
        c.push_back(connect(source, &QAbstractItemModel::layoutChanged, this, remap));
        // Horizontal headers are the keys of the lookup, so a renamed source column can appear or
        // vanish here; row headers play no part.
        c.push_back(connect(source, &QAbstractItemModel::headerDataChanged, this, [remap](Qt::Orientation o) {
            if (o == Qt::Horizontal) {
                remap();
            }
        }));
    }
    findSourceColumns();
    endResetModel();
}

// A listed field takes the first source column of that name, so a duplicate further right is
// ignored. With source headers ID, Name, Day and listed fields day, id, the result is 2, 0. Fields
// not found stay at -1.
void FieldColumnsModel::findSourceColumns() {
    std::fill(m_sourceColumns.begin(), m_sourceColumns.end(), -1);
    const QAbstractItemModel* source = sourceModel();
    if (!source) {
        return;
    }
    const int count = source->columnCount();
    for (size_t i = 0; i < m_columns.size(); ++i) {
        for (int s = 0; s < count; ++s) {
            // Field names compare without regard to case, as the query layer treats them.
            if (source->headerData(s, Qt::Horizontal).toString().compare(m_columns[i].field, Qt::CaseInsensitive) ==
                0) {
                m_sourceColumns[i] = s;
                break;
            }
        }
    }
}

QModelIndex FieldColumnsModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
        return {};
    }
    return createIndex(row, column);
}

QModelIndex FieldColumnsModel::parent(const QModelIndex&) const {
    return {};
}

int FieldColumnsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->rowCount();
}

// The count comes from the listed columns, not from the source, so a missing field keeps its place
// and its title.
int FieldColumnsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QModelIndex FieldColumnsModel::mapToSource(const QModelIndex& proxyIndex) const {
    const int column = proxyIndex.isValid() ? sourceColumnOf(proxyIndex.column()) : -1;
    return column < 0 ? QModelIndex() : sourceModel()->index(proxyIndex.row(), column);
}

QModelIndex FieldColumnsModel::mapFromSource(const QModelIndex& sourceIndex) const {
    if (!sourceIndex.isValid()) {
        return {};
    }
    // When two listed columns show the same field, the leftmost one is returned; a source column
    // that is not listed gives an invalid index.
    const auto found = std::find(m_sourceColumns.begin(), m_sourceColumns.end(), sourceIndex.column());
    return found == m_sourceColumns.end() ? QModelIndex()
                                          : index(sourceIndex.row(), static_cast<int>(found - m_sourceColumns.begin()));
}

void FieldColumnsModel::setDateFormat(const QString& format) {
    m_dateFormat = format;
    // An empty list has no first and last cell to name in the signal.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
}

QVariant FieldColumnsModel::data(const QModelIndex& index, int role) const {
    // A listed field the result lacks shows as an empty column.
    const QModelIndex source = mapToSource(index);
    if (!source.isValid())
        return {};
    QVariant value = source.data(role);
    // Only the displayed text is formatted; other roles get the source's value as it is. With the
    // default format, 5 March 2024 shows as 2024-03-05, and an invalid date as empty text.
    if (role == Qt::DisplayRole) {
        if (value.typeId() == QMetaType::QDate)
            return value.toDate().toString(m_dateFormat);
        if (value.typeId() == QMetaType::QTime)
            return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    }
    return value;
}

QVariant FieldColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        // The row indicator column carries no numbers.
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    }
    if (section < 0 || section >= columnCount()) {
        return {};
    }
    const GridColumn& column = m_columns[static_cast<size_t>(section)];
    switch (role) {
    case Qt::DisplayRole:
        return column.title;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column.titleAlignment);
    default:
        return {};
    }
}

Qt::ItemFlags FieldColumnsModel::flags(const QModelIndex& index) const {
    // Editing stays off whatever the source allows, and cells of missing fields can be selected
    // like the rest of their row.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void bindGrid(QTableView& grid, FieldColumnsModel& model) {
    grid.setModel(&model);
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setSelectionMode(QAbstractItemView::SingleSelection);
    // The row indicator column stays in place even while the list is empty.
    grid.verticalHeader()->setFixedWidth(12);
    QHeaderView& header = *grid.horizontalHeader();
    header.setSectionResizeMode(QHeaderView::Interactive);
    // Measured in the look the grid will be shown in.
    grid.ensurePolished();
    header.ensurePolished();
    for (int i = 0; i < model.columnCount(); ++i) {
        const GridColumn& column = model.columns()[static_cast<size_t>(i)];
        const int characters = fieldDisplayWidth(column.field);
        if (column.width > 0)
            header.resizeSection(i, column.width);
        else if (characters > 0)
            header.resizeSection(i, columnWidthFor(grid, i, characters));
    }
    // A reset of the model puts the header back to default widths; keep what the grid showed.
    auto widths = std::make_shared<std::vector<int>>();
    QObject::connect(&model, &QAbstractItemModel::modelAboutToBeReset, &header, [widths, &header] {
        widths->clear();
        for (int i = 0; i < header.count(); ++i) {
            widths->push_back(header.sectionSize(i));
        }
    });
    QObject::connect(&model, &QAbstractItemModel::modelReset, &header, [widths, &header] {
        for (int i = 0; i < header.count() && i < static_cast<int>(widths->size()); ++i) {
            header.resizeSection(i, (*widths)[static_cast<size_t>(i)]);
        }
    });
}

} // namespace faxui
