#include "tests/ui/QtPrinters.h"
#include "tests/ui/TestMainForm.h"
#include "ui/FieldColumnsModel.h"
#include "ui/Main_Prg.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// A result set as the query layer hands it over: field names in the horizontal header.
std::unique_ptr<QStandardItemModel> resultSet(const QStringList& fields, int rows) {
    auto model = std::make_unique<QStandardItemModel>(rows, static_cast<int>(fields.size()));
    model->setHorizontalHeaderLabels(fields);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < fields.size(); ++c) {
            // The model takes ownership of the item. With the fields SF_DATE and COUNT, row 1
            // holds "SF_DATE#1" and "COUNT#1".
            model->setItem(r, c, new QStandardItem(QString("%1#%2").arg(fields[c]).arg(r)));
        }
    }
    return model;
}

struct GridCase {
    const char* grid;
    QStringList resultFields; // in the order a "Select *" or the aggregate query returns them
    QStringList shownFields;
    QStringList titles;
    std::vector<int> widths; // 0: from the field's display width
    std::vector<Qt::Alignment> titleAlignments;
    std::vector<int> displayWidths; // in characters, of the fields without a width of their own
};

// GoogleTest finds this by argument-dependent lookup and prints the grid's name instead of the raw
// bytes of the struct.
void PrintTo(const GridCase& c, std::ostream* os) {
    *os << c.grid;
}

const Qt::Alignment L = Qt::AlignLeft | Qt::AlignVCenter;
const Qt::Alignment R = Qt::AlignRight | Qt::AlignVCenter;

class GridColumns : public testing::TestWithParam<GridCase> {
protected:
    // Must stay ahead of form, which refers into it: members are initialised in the order of
    // declaration.
    uitest::TestMainForm window;
    TMain_Form& form = window.form;
    QTableView& grid() { return *form.findChild<QTableView*>(GetParam().grid); }
};

TEST_P(GridColumns, ShowOnlyTheListedFieldsInOrderWithTitlesAndWidths) {
    const GridCase& c = GetParam();
    auto source = resultSet(c.resultFields, 3);
    faxui::FieldColumnsModel& columns = form.gridColumns(grid());
    columns.setSourceModel(source.get());

    ASSERT_EQ(grid().model(), &columns);
    ASSERT_EQ(columns.columnCount(), c.shownFields.size());
    EXPECT_EQ(columns.rowCount(), 3);
    const QHeaderView& header = *grid().horizontalHeader();
    for (int i = 0; i < c.shownFields.size(); ++i) {
        SCOPED_TRACE(c.shownFields[i].toStdString());
        EXPECT_EQ(columns.headerData(i, Qt::Horizontal).toString(), c.titles[i]);
        EXPECT_EQ(columns.headerData(i, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
                  c.titleAlignments[static_cast<size_t>(i)]);
        const int width = c.widths[static_cast<size_t>(i)];
        if (width > 0) {
            EXPECT_EQ(header.sectionSize(i), width);
        }
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(columns.index(r, i).data().toString(), QString("%1#%2").arg(c.shownFields[i]).arg(r));
        }
    }
}

// A column without a width of its own is as wide as the grid itself finds a value of the field's
// display width (as many digits), or its title, when wider: no value of the field is cut short,
// and the column takes no more room than that.
TEST_P(GridColumns, WithoutAWidthOfTheirOwnHoldTheirFieldsDisplayWidth) {
    const GridCase& c = GetParam();
    QStandardItemModel source(1, static_cast<int>(c.resultFields.size()));
    source.setHorizontalHeaderLabels(c.resultFields);
    for (int i = 0; i < c.shownFields.size(); ++i) {
        const int characters = c.displayWidths[static_cast<size_t>(i)];
        source.setItem(0, static_cast<int>(c.resultFields.indexOf(c.shownFields[i])),
                       new QStandardItem(QString(characters, u'0')));
    }
    const QHeaderView& header = *grid().horizontalHeader();
    // Before any list is loaded the columns have their widths already.
    std::vector<int> unloaded;
    for (int i = 0; i < header.count(); ++i)
        unloaded.push_back(header.sectionSize(i));
    form.gridColumns(grid()).setSourceModel(&source);
    for (int i = 0; i < c.shownFields.size(); ++i) {
        SCOPED_TRACE(c.shownFields[i].toStdString());
        if (c.widths[static_cast<size_t>(i)] > 0)
            continue;
        ASSERT_GT(c.displayWidths[static_cast<size_t>(i)], 0);
        const int content = static_cast<const QAbstractItemView&>(grid()).sizeHintForColumn(i);
        EXPECT_EQ(header.sectionSize(i), std::max(content, header.sectionSizeHint(i)));
        EXPECT_EQ(header.sectionSize(i), unloaded[static_cast<size_t>(i)]);
    }
}

TEST_P(GridColumns, AreReadOnlyWholeRowLists) {
    auto source = resultSet(GetParam().resultFields, 1);
    form.gridColumns(grid()).setSourceModel(source.get());
    EXPECT_EQ(grid().editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid().selectionBehavior(), QAbstractItemView::SelectRows);
    // Items of a QStandardItemModel are editable by default, so the column model has to drop that
    // flag itself; the view's edit triggers alone would not show this.
    EXPECT_FALSE(grid().model()->flags(grid().model()->index(0, 0)).testFlag(Qt::ItemIsEditable));
    EXPECT_EQ(grid().horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_FALSE(grid().verticalHeader()->isHidden()); // the row indicator
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, GridColumns,
    testing::Values(GridCase{"RzDBGrid4",
                             {"SF_COUNT", "G_ID", "SF_DATE", "SF_TIME", "SF_GUBUN", "SF_YN", "SF_MY_HDP", "SF_YOU_HDP",
                              "SF_MEMO", "FAX_DANGA"},
                             {"SF_YN", "SF_DATE", "SF_YOU_HDP", "SF_MEMO", "SF_MY_HDP", "SF_TIME", "SF_GUBUN"},
                             {"결과", "전송일자", "수신번호", "내용", "발신번호", "전송시간", "구분"},
                             {0, 69, 92, 450, 86, 84, 0},
                             {L, L, L, L, L, L, L},
                             {4, 0, 0, 0, 0, 0, 4}},
                    GridCase{"RzDBGrid2",
                             {"SF_DATE", "COUNT", "SUM"},
                             {"SF_DATE", "COUNT", "SUM"},
                             {"전송일자", "전송건수", "금액"},
                             {0, 0, 0},
                             {L, R, R},
                             {10, 11, 17}},
                    GridCase{"RzDBGrid3",
                             {"P_COUNT", "G_ID", "P_NAME", "P_PAY", "P_GUBUN", "P_TIME", "P_DATE"},
                             {"P_DATE", "P_GUBUN", "P_PAY"},
                             {"입금일자", "구분", "입금금액"},
                             {67, 34, 0},
                             {L, L, L},
                             {0, 0, 17}}),
    [](const testing::TestParamInfo<GridCase>& p) { return std::string(p.param.grid); });

TEST(FieldColumnsModel, FollowsTheSourceThroughReloadsAndKeepsDraggedWidths) {
    // COUNT gets no width of its own. The model is declared before the view, so the view is
    // destroyed first.
    faxui::FieldColumnsModel columns({{"SF_DATE", "전송일자", 69}, {"COUNT", "전송건수"}});
    QTableView grid;
    faxui::bindGrid(grid, columns);

    // Not attached yet: titles only, no rows.
    EXPECT_EQ(columns.rowCount(), 0);
    EXPECT_EQ(columns.columnCount(), 2);

    // Field names match regardless of case; a missing field shows as an empty column.
    auto first = resultSet({"sf_date", "G_ID"}, 2);
    columns.setSourceModel(first.get());
    EXPECT_EQ(columns.sourceColumnOf(0), 0);
    // COUNT is not in this result, so it maps to -1 and its cells hold no value, but the column
    // itself stays.
    EXPECT_EQ(columns.sourceColumnOf(1), -1);
    EXPECT_EQ(columns.index(1, 0).data().toString(), "sf_date#1");
    EXPECT_FALSE(columns.index(1, 1).data().isValid());

    grid.horizontalHeader()->resizeSection(0, 120); // the user widens the date column

    // The query reopens with other columns and rows.
    first->clear();
    // clear() drops the header labels along with the rows, so the names are set again. SF_DATE
    // moves from source column 0 to 2, and COUNT, absent before, is now column 1.
    first->setHorizontalHeaderLabels({"X", "COUNT", "SF_DATE"});
    first->appendRow({new QStandardItem("x"), new QStandardItem("7"), new QStandardItem("2008-01-25")});
    EXPECT_EQ(columns.sourceColumnOf(0), 2);
    EXPECT_EQ(columns.sourceColumnOf(1), 1);
    ASSERT_EQ(columns.rowCount(), 1);
    EXPECT_EQ(columns.index(0, 1).data().toString(), "7");
    // The 120 set by hand must survive the reset instead of falling back to the configured 69.
    EXPECT_EQ(grid.horizontalHeader()->sectionSize(0), 120);

    // Rows added and removed one by one pass through.
    first->appendRow({new QStandardItem("y"), new QStandardItem("8"), new QStandardItem("2008-01-26")});
    EXPECT_EQ(columns.rowCount(), 2);
    EXPECT_EQ(columns.index(1, 0).data().toString(), "2008-01-26");
    first->removeRow(0);
    EXPECT_EQ(columns.rowCount(), 1);
    // With row 0 gone the former row 1 moves up, so its COUNT of 8 is now in the top row.
    EXPECT_EQ(columns.index(0, 1).data().toString(), "8");

    // A detached grid is empty again.
    columns.setSourceModel(nullptr);
    EXPECT_EQ(columns.rowCount(), 0);
    EXPECT_FALSE(columns.index(0, 0).isValid());
}

} // namespace
