/*
 * Holds typed rows as the bytes they have on the wire, so sending rows copies a buffer and reading
 * a cell parses it. The append methods build a row through beginCell, which checks the column and
 * writes the cell's tag, and endRow then closes the row. Rows that arrive from a message are
 * parsed once in appendRows before they are kept, and value() runs the same parser over the stored
 * bytes. Both ways in record where each row starts, which gives direct access to a row but not to
 * a cell inside it.
 */
#include "protocol/ResultSet.h"

#include "protocol/Wire.h"

#include <algorithm>
#include <stdexcept>

namespace protocol {

namespace {

// A null cell is its tag alone, so even a null takes one byte; appendRows relies on that to bound
// the row count.
constexpr std::uint8_t kNull = 0;
constexpr std::uint8_t kPresent = 1;

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Relies on the enumerators running without a gap from 1 to 5: 0 and 6 are refused. A type added
// after Time needs the upper bound moved.
bool validType(std::uint8_t t) {
    return t >= static_cast<std::uint8_t>(ColumnType::Integer) && t <= static_cast<std::uint8_t>(ColumnType::Time);
}

// Reads one cell of the given type; shared by validation and by value().
Value readCell(ByteReader& in, ColumnType type) {
    const std::uint8_t tag = in.u8();
    if (tag == kNull)
        return std::monostate{};
    if (tag != kPresent)
        throw DecodeError("bad cell tag");
    switch (type) {
    case ColumnType::Integer:
        return in.i64();
    case ColumnType::Float:
        return in.f64();
    case ColumnType::Text:
        return in.text();
    case ColumnType::Date: {
        Date d;
        // The cast restores the sign of the 16-bit year: 0xFFFF comes back as -1, where plain
        // widening would give 65535.
        d.year = static_cast<std::int16_t>(in.u16());
        d.month = in.u8();
        d.day = in.u8();
        // Checks ranges only, not the calendar: 31 February passes, month 13 does not.
        if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31)
            throw DecodeError("bad date");
        return d;
    }
    case ColumnType::Time: {
        TimeOfDay t{in.u32()};
        // The limit is 86,400,000, so 86,399,999 (23:59:59.999) is the last time accepted.
        if (t.msecs >= 24u * 3600u * 1000u)
            throw DecodeError("bad time of day");
        return t;
    }
    }
    throw DecodeError("bad column type");
}

} // namespace

ResultSet::ResultSet(std::vector<Column> columns)
    : m_columns(std::move(columns)) {}

std::optional<std::size_t> ResultSet::columnIndex(std::string_view name) const {
    // With duplicate names the leftmost column wins.
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        if (sameNameIgnoringCase(m_columns[i].name, name))
            return i;
    return std::nullopt;
}

Value ResultSet::value(std::size_t row, std::size_t column) const {
    if (row >= rowCount() || column >= m_columns.size())
        throw std::out_of_range("result set cell out of range");
    // The last row has no next offset and ends with the buffer. With starts 0 and 12 in 30 bytes,
    // row 0 is bytes 0 to 11 and row 1 is bytes 12 to 29.
    const std::size_t end = row + 1 < rowCount() ? m_rowStarts[row + 1] : m_rows.size();
    ByteReader in(std::string_view(m_rows).substr(m_rowStarts[row], end - m_rowStarts[row]));
    // Cells vary in width, so those to the left must be parsed to find where the wanted one
    // begins.
    for (std::size_t c = 0; c < column; ++c)
        readCell(in, m_columns[c].type);
    return readCell(in, m_columns[column].type);
}

// The checks come before the first write, so a refused cell leaves the set unchanged.
void ResultSet::beginCell(ColumnType expected, bool present) {
    if (m_cellsInRow >= m_columns.size())
        throw std::logic_error("more cells than columns in a row");
    if (present && m_columns[m_cellsInRow].type != expected)
        throw std::logic_error("cell type does not match its column");
    // The first cell opens the row, so rowCount() includes a row before endRow() has closed it.
    if (m_cellsInRow == 0) {
        if (m_rows.size() > UINT32_MAX)
            throw std::length_error("result set too large");
        m_rowStarts.push_back(static_cast<std::uint32_t>(m_rows.size()));
    }
    ++m_cellsInRow;
    m_rows.push_back(static_cast<char>(present ? kPresent : kNull));
}

void ResultSet::appendNull() {
    // The type passed is arbitrary: beginCell ignores it for a null, which fits every column.
    beginCell(ColumnType::Text, false);
}

void ResultSet::appendInteger(std::int64_t v) {
    beginCell(ColumnType::Integer, true);
    ByteWriter(m_rows).i64(v);
}

void ResultSet::appendFloat(double v) {
    beginCell(ColumnType::Float, true);
    ByteWriter(m_rows).f64(v);
}

void ResultSet::appendText(std::string_view v) {
    beginCell(ColumnType::Text, true);
    ByteWriter(m_rows).text(v);
}

void ResultSet::appendDate(Date v) {
    beginCell(ColumnType::Date, true);
    ByteWriter out(m_rows);
    out.u16(static_cast<std::uint16_t>(v.year));
    out.u8(v.month);
    out.u8(v.day);
}

void ResultSet::appendTime(TimeOfDay v) {
    beginCell(ColumnType::Time, true);
    ByteWriter(m_rows).u32(v.msecs);
}

void ResultSet::endRow() {
    if (m_cellsInRow != m_columns.size())
        throw std::logic_error("row has fewer cells than columns");
    m_cellsInRow = 0;
}

void ResultSet::encode(ByteWriter& out) const {
    encodeColumns(out);
    encodeRows(out);
}

ResultSet ResultSet::decode(ByteReader& in) {
    ResultSet rs = decodeColumns(in);
    rs.appendRows(in, UINT32_MAX);
    return rs;
}

void ResultSet::encodeColumns(ByteWriter& out) const {
    out.u32(static_cast<std::uint32_t>(m_columns.size()));
    for (const Column& c : m_columns) {
        out.text(c.name);
        out.u8(static_cast<std::uint8_t>(c.type));
    }
}

ResultSet ResultSet::decodeColumns(ByteReader& in) {
    const std::uint32_t columnCount = in.u32();
    // Every column needs at least five bytes on the wire: refuse counts the message cannot hold.
    if (columnCount > in.remaining() / 5)
        throw DecodeError("column count larger than the message");
    std::vector<Column> columns;
    columns.reserve(columnCount);
    for (std::uint32_t i = 0; i < columnCount; ++i) {
        Column c;
        c.name = std::string(in.text());
        const std::uint8_t t = in.u8();
        if (!validType(t))
            throw DecodeError("bad column type");
        c.type = static_cast<ColumnType>(t);
        columns.push_back(std::move(c));
    }
    return ResultSet(std::move(columns));
}

void ResultSet::encodeRows(ByteWriter& out) const {
    if (m_cellsInRow != 0)
        throw std::logic_error("encoding a result set with an unfinished row");
    out.u32(static_cast<std::uint32_t>(rowCount()));
    out.text(m_rows);
}

void ResultSet::appendRows(ByteReader& in, std::size_t maxRowBytes) {
    const std::uint32_t rowCount = in.u32();
    const std::string_view block = in.text();
    const std::size_t columnCount = m_columns.size();
    // Each cell takes at least one byte, so 10 bytes with 3 columns hold at most 3 rows. Dividing
    // avoids a product that could overflow.
    if (rowCount > 0 && (columnCount == 0 || rowCount > block.size() / columnCount))
        throw DecodeError("row count larger than the message");
    if (block.size() > std::min<std::size_t>(maxRowBytes, UINT32_MAX) - m_rows.size())
        throw DecodeError("the rows are larger than the limit for one answer");
    const std::size_t base = m_rows.size();
    const std::size_t heldRows = m_rowStarts.size();
    m_rowStarts.reserve(heldRows + rowCount);
    try {
        ByteReader rows(block);
        for (std::uint32_t r = 0; r < rowCount; ++r) {
            // Positions in the block become positions in m_rows: with 100 bytes held, a row at 20
            // starts at 120.
            m_rowStarts.push_back(static_cast<std::uint32_t>(base + rows.position()));
            for (const Column& c : m_columns)
                readCell(rows, c.type);
        }
        // Bytes left over would otherwise become part of the last row.
        rows.expectEnd();
    } catch (const DecodeError&) {
        m_rowStarts.resize(heldRows); // the rows held before stay as they were
        throw;
    }
    // The bytes join only after the whole block has parsed, so a failure has just the offsets to
    // undo.
    m_rows.append(block);
}

} // namespace protocol
