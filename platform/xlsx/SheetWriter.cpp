/*
 * Builds a one-sheet workbook cell by cell in a temporary file that takes the target's name only
 * at the very end. The constructor starts the library's workbook and writes the titles to row 0;
 * the cell methods then write at m_row until endRow() moves it down. Along the way m_rowsWithCells
 * counts the rows that checkSheetComplete() must find again. commit() closes the library's
 * workbook, has the sheet read back and leaves the flush and rename to PendingFile. Library error
 * codes turn into WriteError on the way out.
 */
#include "platform/xlsx/SheetWriter.h"

#include "platform/xlsx/SheetCheck.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <xlsxwriter.h>

namespace xlsx {

struct SheetWriter::Workbook {
    explicit Workbook(const std::filesystem::path& file) {
        lxw_workbook_options options{};
        // Rows go to disk as they are written: memory stays flat for any length of list.
        options.constant_memory = LXW_TRUE;
        book = workbook_new_opt(file.c_str(), &options);
    }
    ~Workbook() {
        // An unfinished workbook is dropped without writing it out.
        if (book)
            lxw_workbook_free(book);
    }
    // workbook_close() frees the workbook whether or not it succeeds, so the pointer is cleared
    // beforehand; otherwise the destructor would free it a second time.
    lxw_error close() {
        lxw_workbook* closing = book;
        book = nullptr;
        return workbook_close(closing);
    }

    lxw_workbook* book = nullptr;
    // The sheet and the formats belong to the library's workbook and go with it, so these pointers
    // are dead once close() has run.
    lxw_worksheet* sheet = nullptr;
    lxw_format* title = nullptr;
    lxw_format* text = nullptr;
    lxw_format* date = nullptr;
    lxw_format* time = nullptr;
    // One format per layout of numbers met so far (a list has few), in the cells' font.
    SheetStyle style;
    std::map<NumberLayout, lxw_format*> numbers;
};

namespace {

constexpr double kMsecsPerDay = 24.0 * 60 * 60 * 1000;

lxw_format* cellFormat(lxw_workbook* book, const SheetStyle& style, const char* numberFormat) {
    lxw_format* format = workbook_add_format(book);
    format_set_font_name(format, style.fontName.c_str());
    format_set_font_size(format, style.fontSize);
    if (numberFormat)
        format_set_num_format(format, numberFormat);
    return format;
}

// The spreadsheet's format code that shows exactly the layout's digits: "0", "#,##0", "0.0", ".00".
std::string numberFormatCode(const NumberLayout& layout) {
    // Appended piece by piece: GCC 12 at -O3 sees an overlap in "text" + temporary that cannot happen.
    const std::size_t digits = static_cast<std::size_t>(std::clamp(layout.integerDigits, 0, 30));
    std::string code;
    // The group mark needs at least three places after the comma, so missing digits are filled
    // with "#", which shows nothing for an absent digit. Grouped with one integer digit gives "#,"
    // then "##" then "0", together "#,##0"; with five digits no filler is added and the result is
    // "#,00000".
    if (layout.grouped)
        code.append("#,").append(digits < 3 ? 3 - digits : 0, '#');
    else if (digits == 0)
        code.append("#");
    code.append(digits, '0');
    const int decimals = std::clamp(layout.decimals, 0, 30);
    if (decimals > 0)
        code.append(".").append(static_cast<std::size_t>(decimals), '0');
    return code;
}

} // namespace

std::optional<double> dateSerial(int year, unsigned month, unsigned day) {
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    if (!ymd.ok() || year < 1900)
        return std::nullopt;
    // 1900-03-01 is 61 days after 1899-12-30 and keeps serial 61. 1900-02-28 is 60 days after it
    // and becomes 59, which leaves 60 for the day that never existed; 1900-01-01 comes out as 1.
    const auto days = (sys_days(ymd) - sys_days(1899y / December / 30)).count();
    // The first spreadsheets counted a 29 February 1900; serials before March are one less.
    return static_cast<double>(ymd < 1900y / March / 1 ? days - 1 : days);
}

// The order of the members matters: m_file reserves the temporary name that m_book is then given.
// On destruction, or when this constructor throws, m_book goes first and the temporary file is
// removed after it.
SheetWriter::SheetWriter(const std::filesystem::path& target, const std::string& sheetName,
                         const std::vector<Column>& columns, const SheetStyle& style)
    : m_file(target)
    , m_book(std::make_unique<Workbook>(m_file.temporary()))
    , m_columns(static_cast<int>(columns.size())) {
    Workbook& b = *m_book;
    if (!b.book)
        throw WriteError(WriteFailure::Other, "the spreadsheet library could not start a workbook");
    b.sheet = workbook_add_worksheet(b.book, sheetName.c_str());
    if (!b.sheet)
        throw WriteError(WriteFailure::Other, "the sheet name " + sheetName + " is not allowed");
    b.title = cellFormat(b.book, style, nullptr);
    format_set_bold(b.title);
    b.text = cellFormat(b.book, style, nullptr);
    // Kept because number() creates its formats later, when the caller's style may be gone.
    b.style = style;
    b.date = cellFormat(b.book, style, style.dateFormat.c_str());
    b.time = cellFormat(b.book, style, style.timeFormat.c_str());

    for (int c = 0; c < m_columns; ++c) {
        const Column& column = columns[static_cast<std::size_t>(c)];
        // A negative width counts as 0 here; converted to unsigned as it is, it would become a
        // huge one.
        check(worksheet_set_column_pixels(b.sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                          static_cast<std::uint32_t>(std::max(column.widthPixels, 0)), nullptr),
              "setting a column width");
        check(worksheet_write_string(b.sheet, 0, static_cast<lxw_col_t>(c), column.title.c_str(), b.title),
              "writing a title");
    }
    worksheet_freeze_panes(b.sheet, 1, 0);
    // The title row counts as a row with cells, but without columns no title was written and the
    // sheet starts with none.
    m_rowsWithCells = columns.empty() ? 0 : 1;
}

SheetWriter::~SheetWriter() = default;

void SheetWriter::check(int error, const char* doing) const {
    if (error != LXW_NO_ERROR)
        throw WriteError(WriteFailure::Other, std::string(doing) + ": " + lxw_strerror(static_cast<lxw_error>(error)));
}

void SheetWriter::text(int column, std::string_view utf8) {
    // A string_view need not end in NUL, which the library's C interface relies on. Using one
    // member for all texts lets its buffer be reused from cell to cell.
    m_cell.assign(utf8);
    check(worksheet_write_string(m_book->sheet, static_cast<lxw_row_t>(m_row), static_cast<lxw_col_t>(column),
                                 m_cell.c_str(), m_book->text),
          "writing a text");
    cellWritten();
}

void SheetWriter::number(int column, double value, const NumberLayout& layout) {
    // Looked up by layout so that a long column adds one format to the workbook rather than one
    // per cell.
    auto format = m_book->numbers.find(layout);
    if (format == m_book->numbers.end())
        format =
            m_book->numbers.emplace(layout, cellFormat(m_book->book, m_book->style, numberFormatCode(layout).c_str()))
                .first;
    check(worksheet_write_number(m_book->sheet, static_cast<lxw_row_t>(m_row), static_cast<lxw_col_t>(column), value,
                                 format->second),
          "writing a number");
    cellWritten();
}

void SheetWriter::date(int column, int year, unsigned month, unsigned day) {
    const std::optional<double> serial = dateSerial(year, month, day);
    // Impossible days end up here as well as those before 1900: 2023-02-30 is written as the text
    // "2023-02-30". text() already marks the row as having cells, hence the early return.
    if (!serial) {
        char iso[32];
        std::snprintf(iso, sizeof iso, "%04d-%02u-%02u", year, month, day);
        text(column, iso);
        return;
    }
    check(worksheet_write_number(m_book->sheet, static_cast<lxw_row_t>(m_row), static_cast<lxw_col_t>(column), *serial,
                                 m_book->date),
          "writing a date");
    cellWritten();
}

// A time is stored as a fraction of a day: noon is 43,200,000 ms / 86,400,000 = 0.5. The divisor
// is a double, so nothing is cut off to a whole number.
void SheetWriter::time(int column, std::uint32_t msecsSinceMidnight) {
    check(worksheet_write_number(m_book->sheet, static_cast<lxw_row_t>(m_row), static_cast<lxw_col_t>(column),
                                 msecsSinceMidnight / kMsecsPerDay, m_book->time),
          "writing a time");
    cellWritten();
}

void SheetWriter::endRow() {
    // An empty row moves m_row down but is not counted. After the titles, a filled, an empty and a
    // filled row, rows() is 3 and m_rowsWithCells is also 3: the titles and two filled rows.
    if (m_rowHasCells)
        ++m_rowsWithCells;
    m_rowHasCells = false;
    ++m_row;
}

// The last row needs its endRow() before this, or the count handed to checkSheetComplete() is one
// short. No cell may be written afterwards, since closing frees the sheet. When a step throws, the
// temporary file is removed by PendingFile, at the latest in its destructor.
bool SheetWriter::commit(const GoOn& goOn) {
    const lxw_error closed = m_book->close();
    if (closed != LXW_NO_ERROR) {
        // The library's file calls leave errno behind: a full disk is worth telling apart.
        const int error = errno;
        if (error == ENOSPC || error == EDQUOT || error == EFBIG)
            throw WriteError::fromErrno(error, std::string("writing the workbook: ") + lxw_strerror(closed));
        throw WriteError(WriteFailure::Other, std::string("writing the workbook: ") + lxw_strerror(closed));
    }
    // True means that goOn refused and the temporary file is already gone, so the caller only has
    // to return false.
    const auto stopped = [&](CommitStep step) {
        if (goOn(step))
            return false;
        m_file.discard();
        return true;
    };
    if (stopped(CommitStep::Packed))
        return false;
    checkSheetComplete(m_file.temporary(), m_rowsWithCells);
    if (stopped(CommitStep::Checked))
        return false;
    // The last question is put from inside PendingFile::commit(), between the flush and the
    // rename; on a refusal it discards the file itself.
    return m_file.commit([&] { return goOn(CommitStep::Flushed); });
}

} // namespace xlsx
