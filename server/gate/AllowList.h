#pragma once
// The allow-list: the statement shapes faxdbd runs, read from a text file (format in
// docs/allowlist.md and at the top of allowlist.txt). Each shape is compiled once, at load, into
// its lookup key, the kinds of its literal places and the SQL text of each backend.

#include "server/gate/GateTypes.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace server {

// What a literal place of a shape accepts, or the server clock it is bound to.
enum class SlotKind {
    Text,        // {text}: any quoted text
    Date,        // {date}: a quoted date, bound as YYYY-MM-DD
    TextInteger, // {text-integer}: a quoted whole number (optional '-'), bound as an integer
    Whole,       // {whole}: bare digits, no sign
    Integer,     // {integer}: bare digits with an optional '-'
    Number,      // {number}: a bare number in general form, optional '-', fraction and exponent
    ClockDate,   // current_date
    ClockTime,   // current_time
    FixedText,   // a quoted text written in the shape: the statement must carry exactly that text
    FixedNumber, // a number written in the shape: the statement must carry exactly that number
};

// What a place's value means to the guard, written after the kind: {text:id}, {integer:count},
// {text:password}, {number:SYSDB.M_GIBON_FAX_DANGA}.
enum class PlaceRole {
    None,
    MemberId,    // :id     the member's G_ID
    MemberCount, // :count  the member's G_COUNT
    Password,    // :password  the member's password, never stored or compared as it stands
    Settings,    // :SYSDB.COLUMN  the server writes the settings row's value; the literal is checked only
    Charge,      // :charge   the amount taken from the member's balance
    Charged,     // :charged  the amount a send row records: it runs only right after its charge
};

struct Slot {
    SlotKind kind;
    std::string fixedValue; // FixedText: the text with quotes undone; FixedNumber: as written; Settings: the column
    PlaceRole role = PlaceRole::None;
    // A text place stored into a sized column: the column, and its size in code page 949 bytes.
    std::string column = {};
    std::size_t maxBytes = 0;
};

struct Shape {
    int line = 0;                        // line of the allow-list it came from
    std::string key;                     // tokens in canonical form, quoted texts as ?, numbers as #
    std::vector<Slot> slotsInOrder;      // literal places and clock words, in text order
    std::array<std::string, 2> shapeKey; // per Dialect
    std::array<std::string, 2> sql;      // per Dialect
    bool returnsRows = false;
    GuardRule rule = GuardRule::Public;
};

class AllowList {
public:
    // Both throw std::runtime_error naming the file line at fault.
    static AllowList fromFile(const std::string& path);
    static AllowList fromText(std::string_view text);

    // The shape whose canonical key this is, or nullptr.
    const Shape* find(const std::string& key) const;
    const std::vector<Shape>& shapes() const { return m_shapes; }

private:
    std::vector<Shape> m_shapes;
    std::unordered_map<std::string, std::size_t> m_index;
};

} // namespace server
