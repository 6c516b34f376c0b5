#pragma once
// Writes one list as a one-sheet .xlsx workbook: a bold title row that stays in view while the
// rows scroll, column widths in pixels, then the rows top to bottom, one cell per column. Numbers,
// dates and times are written as such (a spreadsheet can sum and sort them), texts as texts.
//
//   xlsx::SheetWriter sheet(path, "전송내역", {{"결과", 100}, {"전송일자", 69}}, style);
//   sheet.text(0, "전송"); sheet.date(1, 2026, 12, 20); sheet.endRow();
//   sheet.commit();                              // only now does `path` appear (or change)
//
// Rows must be written in order and each cell of a row at most once; memory stays small however
// many rows there are. Every failure throws WriteError; a writer destroyed without commit() leaves
// nothing behind.

#include "platform/xlsx/PendingFile.h"
#include "platform/xlsx/WriteError.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

struct Column {
    std::string title; // UTF-8
    int widthPixels = 64;
};

// How a number shows: the spreadsheet is given a format that shows exactly these digits.
struct NumberLayout {
    bool grouped = false;  // thousands separated
    int integerDigits = 1; // the fewest digits before the decimal point
    int decimals = 0;      // digits after the decimal point, always shown
    friend auto operator<=>(const NumberLayout&, const NumberLayout&) = default;
};

// Steps of the final write, after each of which commit() asks whether to go on.
enum class CommitStep {
    Packed,  // the library has written the workbook to the temporary file
    Checked, // the sheet has been read back whole
    Flushed, // the file is on disk; next comes the rename
};
// false: abandon the workbook.
using GoOn = std::function<bool(CommitStep)>;

struct SheetStyle {
    std::string fontName = "Calibri"; // UTF-8; the cells' font, titles in its bold face
    double fontSize = 11;
    std::string dateFormat = "yyyy-mm-dd"; // the spreadsheet's own number format codes
    std::string timeFormat = "hh:mm:ss";
};

class SheetWriter {
public:
    SheetWriter(const std::filesystem::path& target, const std::string& sheetName, const std::vector<Column>& columns,
                const SheetStyle& style);
    ~SheetWriter();
    SheetWriter(const SheetWriter&) = delete;
    SheetWriter& operator=(const SheetWriter&) = delete;

    // Cells of the current row; a column left out stays empty.
    void text(int column, std::string_view utf8);
    void number(int column, double value, const NumberLayout& layout);
    // Days before 1900, which a spreadsheet cannot hold as dates, are written as yyyy-mm-dd text.
    void date(int column, int year, unsigned month, unsigned day);
    void time(int column, std::uint32_t msecsSinceMidnight);
    void endRow();
    // Rows written below the title row.
    int rows() const { return m_row - 1; }

    // Finishes the workbook and puts it under the target name. Asks goOn after each step up to
    // the rename; when it says no, the workbook is dropped, nothing is left and commit returns false.
    bool commit(const GoOn& goOn = [](CommitStep) { return true; });

private:
    struct Workbook;
    void check(int error, const char* doing) const;

    void cellWritten() { m_rowHasCells = true; }

    PendingFile m_file;
    std::unique_ptr<Workbook> m_book;
    int m_columns = 0;
    int m_row = 1;
    bool m_rowHasCells = false;
    std::size_t m_rowsWithCells = 0; // the title row among them; a row without cells leaves no trace
    std::string m_cell;              // the current text cell, NUL-terminated for the library
};

// Days since 1899-12-30, the serial number a spreadsheet keeps for a date from 1900-03-01 on
// (earlier dates carry the 1900 leap-year error of the first spreadsheets); nothing before 1900.
std::optional<double> dateSerial(int year, unsigned month, unsigned day);

} // namespace xlsx
