/*
 * Compiles the text of an allow-list into shapes that can be looked up by canonical key. Each
 * entry loses its rule prefix, is split into tokens, and yields a list of literal places, a key
 * and one SQL text per dialect. The places are then checked against the rule, so an entry that
 * breaks it stops the load with its line number. Lookup afterwards is a single hash search that
 * returns the compiled shape.
 */
#include "server/gate/AllowList.h"

#include "server/gate/ColumnSizes.h"
#include "server/gate/ShapeRenderer.h"
#include "server/gate/ShapeText.h"
#include "server/gate/SqlLexer.h"
#include "server/gate/StoredColumns.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace server {
namespace {

struct PlaceholderName {
    std::string_view name;
    SlotKind kind;
    bool quoted; // takes a quoted text in the statement (else a bare number)
};

// The quoted flag decides the key: {text-integer} holds a number but is written in quotes, so it
// becomes ? and not #.
constexpr PlaceholderName kPlaceholders[] = {
    {"text", SlotKind::Text, true},
    {"date", SlotKind::Date, true},
    {"text-integer", SlotKind::TextInteger, true},
    {"whole", SlotKind::Whole, false},
    {"integer", SlotKind::Integer, false},
    {"number", SlotKind::Number, false},
};

std::runtime_error lineError(int line, const std::string& what) {
    return std::runtime_error("allow-list line " + std::to_string(line) + ": " + what);
}

struct RuleName {
    std::string_view name;
    GuardRule rule;
};

constexpr RuleName kRules[] = {
    {"public", GuardRule::Public}, {"member", GuardRule::Member},     {"login", GuardRule::Login},
    {"masked", GuardRule::Masked}, {"register", GuardRule::Register}, {"profile", GuardRule::Profile},
};

// The dot is part of the prefix, so what follows it is the bare column name.
constexpr std::string_view kSettingsPrefix = "SYSDB.";

const PlaceholderName& placeholder(std::string_view name, int line) {
    for (const auto& p : kPlaceholders) {
        if (p.name == name)
            return p;
    }
    throw lineError(line, "unknown placeholder {" + std::string(name) +
                              "}; use {text}, {date}, {text-integer}, {whole}, {integer} or {number}");
}

// The name is later spliced into backend SQL as it stands, so only capitals, digits and underscore
// pass; an empty or lower-case name is refused.
bool isColumnName(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// "{kind}" or "{kind:role}".
Slot placeSlot(std::string_view text, int line, bool& quoted) {
    // Without a colon the position is npos, and substr(0, npos) gives the whole text as the kind.
    const auto colon = text.find(':');
    const PlaceholderName& p = placeholder(text.substr(0, colon), line);
    quoted = p.quoted;
    Slot slot{p.kind, {}, PlaceRole::None};
    if (colon == std::string_view::npos)
        return slot;
    const std::string_view role = text.substr(colon + 1);
    // A role counts only with the kinds it can work on: {text:id} is accepted, while {integer:id}
    // falls through to the error.
    if (role == "id" && p.kind == SlotKind::Text)
        slot.role = PlaceRole::MemberId;
    else if (role == "count" && (p.kind == SlotKind::Integer || p.kind == SlotKind::TextInteger))
        slot.role = PlaceRole::MemberCount;
    else if (role == "password" && p.kind == SlotKind::Text)
        slot.role = PlaceRole::Password;
    else if (role.starts_with(kSettingsPrefix) && isColumnName(role.substr(kSettingsPrefix.size())) &&
             p.kind == SlotKind::Number)
        slot.role = PlaceRole::Settings, slot.fixedValue = std::string(role.substr(kSettingsPrefix.size()));
    else if (role == "charge" && p.kind == SlotKind::Whole)
        slot.role = PlaceRole::Charge;
    else if (role == "charged" && p.kind == SlotKind::Whole)
        slot.role = PlaceRole::Charged;
    else
        throw lineError(line, "a place {" + std::string(text) +
                                  "} has no such role; use {text:id}, {integer:count}, {text-integer:count}, "
                                  "{text:password}, {number:SYSDB.COLUMN}, {whole:charge} or {whole:charged}");
    return slot;
}

// "rule: shape" -> the rule, and the shape left in `text`.
GuardRule splitRule(std::string_view& text, int line) {
    const auto colon = text.find(':');
    const auto name = text.substr(0, colon);
    // A blank or brace before the first colon means that the colon belongs to the statement, as in
    // "SELECT {text:id}", so no rule was given.
    if (colon != std::string_view::npos && name.find_first_of(" \t{") == std::string_view::npos) {
        for (const auto& r : kRules) {
            if (r.name == name) {
                text.remove_prefix(colon + 1);
                // When only blanks follow the colon the search gives npos; the minimum keeps
                // remove_prefix within the text.
                text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
                return r.rule;
            }
        }
    }
    throw lineError(line, "a shape starts with its rule: public:, member:, login:, masked:, register: or profile:");
}

std::size_t countOf(const Shape& shape, PlaceRole role) {
    return static_cast<std::size_t>(std::count_if(shape.slotsInOrder.begin(), shape.slotsInOrder.end(),
                                                  [role](const Slot& s) { return s.role == role; }));
}

bool has(const Shape& shape, PlaceRole role) {
    return countOf(shape, role) > 0;
}

// An amount is a member's own: one per shape, in a member shape that names the member by number.
void checkAmount(const Shape& shape, int line) {
    // Both roles share one total, so a shape with one charge and one charged place counts 2 and is
    // refused.
    const std::size_t amounts = countOf(shape, PlaceRole::Charge) + countOf(shape, PlaceRole::Charged);
    if (amounts > 1 ||
        (amounts == 1 && (shape.rule != GuardRule::Member || !has(shape, PlaceRole::MemberCount) || shape.returnsRows)))
        throw lineError(line, "a charge or charged amount is the one amount of a member shape that changes rows and "
                              "names the member by number");
}

// Each rule needs the places it acts on, and a public shape must not name a member.
void checkRule(const Shape& shape, int line) {
    const bool id = has(shape, PlaceRole::MemberId), count = has(shape, PlaceRole::MemberCount),
               password = has(shape, PlaceRole::Password);
    // Stays false for a combination that no case accepts. Only presence is tested here, so a place
    // may occur more than once; amounts alone are counted, in checkAmount.
    bool fits = false;
    switch (shape.rule) {
    case GuardRule::Public:
        fits = !id && !count && !password;
        break;
    case GuardRule::Member:
        fits = (id || count) && !password;
        break;
    case GuardRule::Login:
        fits = id && password && !count && shape.returnsRows;
        break;
    case GuardRule::Masked:
        fits = id && !count && !password && shape.returnsRows;
        break;
    case GuardRule::Register:
        fits = id && count && password && !shape.returnsRows;
        break;
    case GuardRule::Profile:
        fits = id && password && !count && !shape.returnsRows;
        break;
    }
    if (!fits)
        throw lineError(line, "the places of this shape do not fit its rule (see docs/allowlist.md)");
    checkAmount(shape, line);
}

// A text place stored into a sized column takes that column's size.
void sizeStoredText(Slot& slot, const std::string& table, const std::string& column) {
    // Places of other kinds, and places not stored into a column, keep maxBytes 0 and an empty
    // column name.
    if (slot.kind != SlotKind::Text || column.empty())
        return;
    slot.maxBytes = textColumnSize(table, column);
    if (slot.maxBytes > 0)
        slot.column = column;
}

Shape compileShape(std::string_view text, int line) {
    // Strips the rule from text first, so the lexer and later renderShape both work on the same
    // statement text.
    const GuardRule rule = splitRule(text, line);
    std::vector<Token> tokens;
    try {
        tokens = lexSql(text, LexMode::Pattern);
    } catch (const GateRefusal& e) {
        // Rethrown with the line number, so lexer errors reach the operator in the same form as
        // the other load errors.
        throw lineError(line, e.what());
    }
    Shape shape;
    shape.line = line;
    shape.rule = rule;
    std::vector<std::string> placeSql; // per placeholder: what the backend SQL has there (empty: a parameter)
    const StoredPlaces stored = storedPlaces(tokens);
    for (const Token& token : tokens) {
        switch (token.kind) {
        case TokenKind::Placeholder: {
            bool quoted = false;
            shape.slotsInOrder.push_back(placeSlot(token.text, line, quoted));
            Slot& slot = shape.slotsInOrder.back();
            // placeSql.size() is the index of the current placeholder, so this must run before the
            // push_back below. slotsInOrder cannot serve as the index, because it also holds fixed
            // literals and clock words.
            sizeStoredText(slot, stored.table, stored.columns[placeSql.size()]);
            // A settings place turns into a subquery: {number:SYSDB.M_GIBON_FAX_DANGA} gives
            // "(SELECT M_GIBON_FAX_DANGA FROM SYSDB LIMIT 1)".
            placeSql.push_back(slot.role == PlaceRole::Settings ? "(SELECT " + slot.fixedValue + " FROM SYSDB LIMIT 1)"
                                                                : std::string());
            // The key part is written here and the loop continues, so the placeholder does not
            // also pass through appendCanonical.
            shape.key += quoted ? "? " : "# ";
            continue;
        }
        // A fixed literal takes a slot to hold its required value, but adds nothing to placeSql,
        // which covers placeholders only.
        case TokenKind::Text:
            shape.slotsInOrder.push_back({SlotKind::FixedText, unquoteText(token.text)});
            break;
        case TokenKind::Number:
            shape.slotsInOrder.push_back({SlotKind::FixedNumber, std::string(token.text)});
            break;
        // Clock words take a slot in text order like literals; other words only go into the key.
        case TokenKind::Word:
            if (isClockDate(token))
                shape.slotsInOrder.push_back({SlotKind::ClockDate, {}});
            else if (isClockTime(token))
                shape.slotsInOrder.push_back({SlotKind::ClockTime, {}});
            break;
        case TokenKind::Punct:
            break;
        }
        appendCanonical(shape.key, token);
    }
    // Tested on the canonical key and not on the raw text. It must be set before checkRule, which
    // reads it for several rules.
    shape.returnsRows = shape.key.starts_with("SELECT ");
    checkRule(shape, line);
    for (const Dialect dialect : {Dialect::SQLite, Dialect::PostgreSQL}) {
        const auto d = static_cast<std::size_t>(dialect);
        shape.sql[d] = renderShape(text, tokens, dialect, placeSql);
        shape.shapeKey[d] = (dialect == Dialect::SQLite ? "sqlite:" : "postgresql:") + shape.key;
        // Key parts end in a blank, which is dropped from this copy only; shape.key keeps its
        // blank, and find() compares against that form.
        shape.shapeKey[d].pop_back();
    }
    return shape;
}

// Dropping \r lets files with Windows line ends load. For "  ab \r" the first kept position is 2
// and the last 3, so the length is 2.
std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

AllowList AllowList::fromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the allow-list file " + path +
                                 "; give its path with --allow or put faxdbd-allowlist.txt beside faxdbd");
    std::ostringstream text;
    text << in.rdbuf();
    return fromText(text.str());
}

AllowList AllowList::fromText(std::string_view text) {
    AllowList list;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3); // a byte-order mark left by a Windows editor
    int line = 0;
    while (!text.empty()) {
        // Blank and comment lines are counted too, so the numbers in errors match the file.
        ++line;
        const auto newline = text.find('\n');
        const std::string_view raw = text.substr(0, newline);
        // A last line without a newline empties text, which ends the loop after that line is
        // handled.
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        const std::string_view entry = trimmed(raw);
        // A # starts a comment only at the front of an entry; further on it is part of the shape.
        if (entry.empty() || entry.front() == '#')
            continue;
        Shape shape = compileShape(entry, line);
        // The size before the push_back is the position the shape will get: with 3 shapes loaded,
        // the new one is stored as index 3. Literal values are not in the key, so two shapes that
        // differ only in a fixed text collide here.
        const auto [it, fresh] = list.m_index.emplace(shape.key, list.m_shapes.size());
        if (!fresh)
            throw lineError(line, "same shape as line " + std::to_string(list.m_shapes[it->second].line));
        list.m_shapes.push_back(std::move(shape));
    }
    return list;
}

const Shape* AllowList::find(const std::string& key) const {
    const auto it = m_index.find(key);
    // The pointer leads into m_shapes, so it is valid only while this list exists and its shapes
    // stay in place.
    return it == m_index.end() ? nullptr : &m_shapes[it->second];
}

} // namespace server
