#include "server/gate/AllowList.h"

#include "server/gate/ShapeRenderer.h"
#include "server/gate/ShapeText.h"
#include "server/gate/SqlLexer.h"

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

const PlaceholderName& placeholder(const Token& token, int line) {
    for (const auto& p : kPlaceholders) {
        if (p.name == token.text)
            return p;
    }
    throw lineError(line, "unknown placeholder {" + std::string(token.text) +
                              "}; use {text}, {date}, {text-integer}, {whole}, {integer} or {number}");
}

Shape compileShape(std::string_view text, int line) {
    std::vector<Token> tokens;
    try {
        tokens = lexSql(text, LexMode::Pattern);
    } catch (const GateRefusal& e) {
        throw lineError(line, e.what());
    }
    Shape shape;
    shape.line = line;
    for (const Token& token : tokens) {
        switch (token.kind) {
        case TokenKind::Placeholder: {
            const PlaceholderName& p = placeholder(token, line);
            shape.slots.push_back({p.kind, {}});
            shape.key += p.quoted ? "? " : "# ";
            continue;
        }
        case TokenKind::Text:
            shape.slots.push_back({SlotKind::FixedText, unquoteText(token.text)});
            break;
        case TokenKind::Number:
            shape.slots.push_back({SlotKind::FixedNumber, std::string(token.text)});
            break;
        case TokenKind::Word:
            if (isClockDate(token))
                shape.slots.push_back({SlotKind::ClockDate, {}});
            else if (isClockTime(token))
                shape.slots.push_back({SlotKind::ClockTime, {}});
            break;
        case TokenKind::Punct:
            break;
        }
        appendCanonical(shape.key, token);
    }
    shape.returnsRows = shape.key.starts_with("SELECT ");
    for (const Dialect dialect : {Dialect::SQLite, Dialect::PostgreSQL}) {
        const auto d = static_cast<std::size_t>(dialect);
        shape.sql[d] = renderShape(text, tokens, dialect);
        shape.shapeKey[d] = (dialect == Dialect::SQLite ? "sqlite:" : "postgresql:") + shape.key;
        shape.shapeKey[d].pop_back();
    }
    return shape;
}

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
        ++line;
        const auto newline = text.find('\n');
        const std::string_view raw = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        const std::string_view entry = trimmed(raw);
        if (entry.empty() || entry.front() == '#')
            continue;
        Shape shape = compileShape(entry, line);
        const auto [it, fresh] = list.m_index.emplace(shape.key, list.m_shapes.size());
        if (!fresh)
            throw lineError(line, "same shape as line " + std::to_string(list.m_shapes[it->second].line));
        list.m_shapes.push_back(std::move(shape));
    }
    return list;
}

const Shape* AllowList::find(const std::string& key) const {
    const auto it = m_index.find(key);
    return it == m_index.end() ? nullptr : &m_shapes[it->second];
}

} // namespace server
