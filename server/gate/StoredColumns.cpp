/*
 * Maps the placeholders of an allow-list shape to the columns they are stored into. PlaceReader
 * numbers the placeholders as it is built, then read picks the Insert or Update walk by the
 * leading words, and both walks report each item through storeIfPlace. Shapes of other forms come
 * back with an empty table and an empty column for each place.
 */
#include "server/gate/StoredColumns.h"

#include <algorithm>

namespace server {
namespace {

std::string upper(std::string_view word) {
    std::string out(word);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return out;
}

bool isWord(const Token& token, std::string_view upperWord) {
    return token.kind == TokenKind::Word && upper(token.text) == upperWord;
}

bool isPunct(const Token& token, std::string_view punct) {
    return token.kind == TokenKind::Punct && token.text == punct;
}

// Reads the shape's places in text order, and what each of them stores into.
class PlaceReader {
public:
    explicit PlaceReader(const std::vector<Token>& tokens)
        : m_tokens(tokens) {
        std::size_t places = 0;
        for (const Token& token : tokens) {
            // Numbers the places in text order: the tokens A = {x} , B = {y} give kNone, kNone, 0,
            // kNone, kNone, kNone, 1.
            m_placeAt.push_back(token.kind == TokenKind::Placeholder ? places : kNone);
            places += token.kind == TokenKind::Placeholder;
        }
        m_stored.columns.resize(places);
    }

    StoredPlaces read() {
        const std::size_t n = m_tokens.size();
        if (n >= 3 && isWord(m_tokens[0], "INSERT") && isWord(m_tokens[1], "INTO"))
            readInsert();
        else if (n >= 3 && isWord(m_tokens[0], "UPDATE") && isWord(m_tokens[2], "SET"))
            readUpdate();
        // Moves the result out, so a reader is good for one read.
        return std::move(m_stored);
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // An item (tokens first..end) that is one place on its own stores into the column.
    void storeIfPlace(std::size_t first, std::size_t end, const std::string& column) {
        // A place inside a longer expression is left without a column, because the value stored is
        // then not the literal itself.
        if (end == first + 1 && m_placeAt[first] != kNone)
            m_stored.columns[m_placeAt[first]] = column;
    }

    // INSERT INTO table ( c1 , c2 ... ) VALUES ( v1 , v2 ... )
    void readInsert() {
        m_stored.table = upper(m_tokens[2].text);
        std::size_t at = 3;
        std::vector<std::string> columns;
        if (at >= m_tokens.size() || !isPunct(m_tokens[at], "("))
            return;
        for (++at; at < m_tokens.size() && !isPunct(m_tokens[at], ")"); ++at)
            if (m_tokens[at].kind == TokenKind::Word)
                columns.push_back(upper(m_tokens[at].text));
        // The loop stops on the closing parenthesis or at the end of the tokens; this test covers
        // both. On return the table is set but the columns stay empty.
        if (at + 2 >= m_tokens.size() || !isWord(m_tokens[at + 1], "VALUES") || !isPunct(m_tokens[at + 2], "("))
            return;
        at += 3;
        int depth = 0;
        std::size_t item = 0, first = at;
        for (; at < m_tokens.size() && item < columns.size(); ++at) {
            const Token& token = m_tokens[at];
            // Depth is checked before it changes, so commas and parentheses of a nested call do
            // not end an item. With columns (A, B) and values ({x}, F({y})), x goes to A and y
            // gets no column, since its item is four tokens long.
            const bool endsItem = depth == 0 && (isPunct(token, ",") || isPunct(token, ")"));
            if (endsItem) {
                storeIfPlace(first, at, columns[item++]);
                first = at + 1;
                if (isPunct(token, ")"))
                    break;
            } else if (isPunct(token, "(")) {
                ++depth;
            } else if (isPunct(token, ")")) {
                --depth;
            }
        }
    }

    // UPDATE table SET c1 = v1 , c2 = v2 ... WHERE ...
    void readUpdate() {
        m_stored.table = upper(m_tokens[1].text);
        std::size_t at = 3;
        // Each pass takes one "column =" item; anything of another form ends the walk and keeps
        // what was found so far.
        while (at + 2 < m_tokens.size() && m_tokens[at].kind == TokenKind::Word && isPunct(m_tokens[at + 1], "=")) {
            const std::string column = upper(m_tokens[at].text);
            const std::size_t first = at + 2;
            int depth = 0;
            for (at = first; at < m_tokens.size(); ++at) {
                const Token& token = m_tokens[at];
                if (depth == 0 && (isPunct(token, ",") || isWord(token, "WHERE")))
                    break;
                depth += isPunct(token, "(") ? 1 : isPunct(token, ")") ? -1 : 0;
            }
            // In SET A = {x}, B = B + {y} WHERE C = {z}, only x gets a column: y is part of a sum,
            // and the walk ends at WHERE before z.
            storeIfPlace(first, at, column);
            if (at >= m_tokens.size() || !isPunct(m_tokens[at], ","))
                return;
            ++at;
        }
    }

    // Held by reference, so the tokens must outlive the reader.
    const std::vector<Token>& m_tokens;
    std::vector<std::size_t> m_placeAt; // per token: the index of its place, or kNone
    StoredPlaces m_stored;
};

} // namespace

StoredPlaces storedPlaces(const std::vector<Token>& tokens) {
    return PlaceReader(tokens).read();
}

} // namespace server
