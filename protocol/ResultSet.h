#pragma once
// A typed result set held compactly: the rows stay in their wire encoding in one buffer, with one
// offset per row, so a large open costs little more than the bytes of its values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace protocol {

class ByteReader;
class ByteWriter;

enum class ColumnType : std::uint8_t { Integer = 1, Float = 2, Text = 3, Date = 4, Time = 5 };

struct Date {
    std::int32_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    friend bool operator==(const Date&, const Date&) = default;
};

struct TimeOfDay {
    std::uint32_t msecs = 0; // since midnight
    friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

// A cell. Text is a view into the result set that produced it and lives as long as that set.
using Value = std::variant<std::monostate, std::int64_t, double, std::string_view, Date, TimeOfDay>;

struct Column {
    std::string name;
    ColumnType type = ColumnType::Text;
    friend bool operator==(const Column&, const Column&) = default;
};

class ResultSet {
public:
    ResultSet() = default;
    explicit ResultSet(std::vector<Column> columns);

    const std::vector<Column>& columns() const { return m_columns; }
    // Column names compare without regard to ASCII letter case, as SQL names do.
    std::optional<std::size_t> columnIndex(std::string_view name) const;
    std::size_t rowCount() const { return m_rowStarts.size(); }
    Value value(std::size_t row, std::size_t column) const;

    // Building, one row at a time: a cell per column, in column order, then endRow().
    void appendNull();
    void appendInteger(std::int64_t v);
    void appendFloat(double v);
    void appendText(std::string_view v);
    void appendDate(Date v);
    void appendTime(TimeOfDay v);
    void endRow();

    // Bytes held by the rows and their index (not counting the column list).
    std::size_t heldBytes() const { return m_rows.capacity() + m_rowStarts.capacity() * sizeof(std::uint32_t); }

    void encode(ByteWriter& out) const;
    // Validates every cell while decoding; throws DecodeError on anything malformed.
    static ResultSet decode(ByteReader& in);

    // The two halves of the encoding, for an answer sent in parts: the column list, then any number
    // of row blocks (row count and rows), each appended after the rows already held. appendRows
    // validates every cell and refuses rows that would take the held rows beyond maxRowBytes.
    void encodeColumns(ByteWriter& out) const;
    static ResultSet decodeColumns(ByteReader& in);
    void encodeRows(ByteWriter& out) const;
    void appendRows(ByteReader& in, std::size_t maxRowBytes);
    // Bytes of the rows as they go on the wire.
    std::size_t rowBytes() const { return m_rows.size(); }
    // Gives back what the buffers hold beyond the rows, once no more are coming.
    void shrinkToFit() {
        m_rows.shrink_to_fit();
        m_rowStarts.shrink_to_fit();
    }

private:
    void beginCell(ColumnType expected, bool present);
    std::vector<Column> m_columns;
    std::string m_rows;
    std::vector<std::uint32_t> m_rowStarts;
    std::size_t m_cellsInRow = 0;
};

} // namespace protocol
