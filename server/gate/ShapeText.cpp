/*
 * Folds tokens into the text that shapes are compared by, recognises the clock words and undoes
 * quoting. Literals shrink to a mark, so statements that differ only in values, letter case or
 * spacing give the same key.
 */
#include "server/gate/ShapeText.h"

namespace server {
namespace {

// ASCII letters only, whatever the locale; other bytes pass unchanged.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsUpper(std::string_view word, std::string_view upperWord) {
    if (word.size() != upperWord.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (upper(word[i]) != upperWord[i])
            return false;
    }
    return true;
}

} // namespace

void appendCanonical(std::string& key, const Token& token) {
    switch (token.kind) {
    case TokenKind::Word: {
        // An offset, because append may reallocate and invalidate an iterator.
        const std::size_t from = key.size();
        key.append(token.text);
        for (auto it = key.begin() + static_cast<std::ptrdiff_t>(from), end = key.end(); it != end; ++it)
            *it = upper(*it);
        break;
    }
    case TokenKind::Text:
        key.push_back('?');
        break;
    case TokenKind::Number:
        key.push_back('#');
        break;
    case TokenKind::Punct:
    case TokenKind::Placeholder:
        key.append(token.text);
        break;
    }
    // Without the blank, "<" followed by "=" would read like "<=".
    key.push_back(' ');
}

bool isClockDate(const Token& token) {
    return token.kind == TokenKind::Word && equalsUpper(token.text, "CURRENT_DATE");
}

bool isClockTime(const Token& token) {
    return token.kind == TokenKind::Word && equalsUpper(token.text, "CURRENT_TIME");
}

std::string unquoteText(std::string_view quoted) {
    std::string_view inner = quoted.substr(1, quoted.size() - 2);
    std::string out;
    out.reserve(inner.size());
    // For it''s the first round appends it' and drops four characters, leaving s. Quotes must come
    // in pairs, or the character after a lone one is lost.
    for (auto quote = inner.find('\''); quote != std::string_view::npos; quote = inner.find('\'')) {
        out.append(inner.substr(0, quote + 1));
        inner.remove_prefix(quote + 2); // keep one quote of the pair
    }
    out.append(inner);
    return out;
}

} // namespace server
