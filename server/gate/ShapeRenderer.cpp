/*
 * Turns the tokens of an allow-list pattern back into SQL in one pass. For each token it copies
 * the spacing before it, writes the token or what stands in its place, then lets the select-list
 * tracking append a column name. That order matters, as the name must land right after the ")"
 * just written. The tokens have to be views into the same source text, because the spacing is read
 * from the characters in front of them.
 */
#include "server/gate/ShapeRenderer.h"

#include "server/gate/ShapeText.h"

namespace server {
namespace {

bool isWord(const Token& token, std::string_view upperWord) {
    if (token.kind != TokenKind::Word)
        return false;
    std::string canonical;
    appendCanonical(canonical, token);
    // appendCanonical ends the token with a blank, which upperWord does not have.
    canonical.pop_back();
    return canonical == upperWord;
}

bool isPunct(const Token& token, std::string_view text) {
    return token.kind == TokenKind::Punct && token.text == text;
}

// Unquoted names fold to lower case in PostgreSQL, so the result columns the summary grid binds
// by name must be named with quotes.
std::string_view aggregateAlias(const Token& token) {
    if (isWord(token, "COUNT"))
        return " AS \"COUNT\"";
    if (isWord(token, "SUM"))
        return " AS \"SUM\"";
    return {};
}

class Renderer {
public:
    Renderer(std::string_view source, const std::vector<Token>& tokens, Dialect dialect,
             const std::vector<std::string>& placeSql)
        : m_source(source)
        , m_tokens(tokens)
        , m_placeSql(placeSql)
        , m_marker(dialect == Dialect::PostgreSQL ? '$' : '?') {}

    std::string run() {
        for (std::size_t i = 0; i < m_tokens.size(); ++i) {
            const Token& token = m_tokens[i];
            space(token);
            // A placeholder uses up one placeSql entry whether or not it is numbered, and at()
            // throws when the entries run out. Clock words and empty entries share one counter:
            // for {a}, current_date, {b} with SQL given for {a}, the date becomes $1 and {b}
            // becomes $2.
            if (token.kind == TokenKind::Placeholder && !m_placeSql.at(m_places++).empty())
                m_sql += m_placeSql[m_places - 1];
            else if (token.kind == TokenKind::Placeholder || isClockDate(token) || isClockTime(token))
                m_sql += m_marker + std::to_string(++m_params);
            else
                m_sql += token.text;
            track(i);
        }
        return std::move(m_sql);
    }

private:
    // Keeps the layout of the allow-list line: one blank wherever the line has whitespace.
    void space(const Token& token) {
        // A placeholder's text starts after its "{", so the look back begins one character
        // earlier.
        const char* begin = token.text.data() - (token.kind == TokenKind::Placeholder ? 1 : 0);
        if (!m_sql.empty() && begin > m_source.data() && (begin[-1] == ' ' || begin[-1] == '\t'))
            m_sql += ' ';
    }

    // Follows the select list at parenthesis depth 0 and names an aggregate that ends an item.
    void track(std::size_t i) {
        const Token& token = m_tokens[i];
        if (isWord(token, "SELECT")) {
            m_inSelectList = true;
            m_depth = 0;
            return;
        }
        if (!m_inSelectList)
            return;
        if (isPunct(token, "(")) {
            // Only the word before an outermost "(" decides the name, so the inner pair in
            // sum(a*(b+c)) leaves SUM standing.
            if (m_depth == 0 && i > 0)
                m_alias = aggregateAlias(m_tokens[i - 1]);
            ++m_depth;
        } else if (isPunct(token, ")")) {
            --m_depth;
            // count(*) before a comma gets its name; count(*) AS n and count(*)+1 do not, since
            // their next token continues the item.
            const bool endsItem =
                i + 1 < m_tokens.size() && (isPunct(m_tokens[i + 1], ",") || isWord(m_tokens[i + 1], "FROM"));
            if (m_depth == 0 && endsItem)
                m_sql += m_alias;
            if (m_depth == 0)
                m_alias = {};
        } else if (m_depth == 0 && isWord(token, "FROM")) {
            m_inSelectList = false;
        }
    }

    std::string_view m_source;
    const std::vector<Token>& m_tokens;
    const std::vector<std::string>& m_placeSql;
    std::size_t m_places = 0;
    char m_marker;
    std::string m_sql;
    int m_params = 0;
    bool m_inSelectList = false;
    int m_depth = 0;
    std::string_view m_alias;
};

} // namespace

std::string renderShape(std::string_view source, const std::vector<Token>& patternTokens, Dialect dialect,
                        const std::vector<std::string>& placeSql) {
    return Renderer(source, patternTokens, dialect, placeSql).run();
}

} // namespace server
