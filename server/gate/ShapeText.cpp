#include "server/gate/ShapeText.h"

namespace server {
namespace {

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
    case TokenKind::Word:
        for (const char c : token.text)
            key.push_back(upper(c));
        break;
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
    key.push_back(' ');
}

bool isClockDate(const Token& token) {
    return token.kind == TokenKind::Word && equalsUpper(token.text, "CURRENT_DATE");
}

bool isClockTime(const Token& token) {
    return token.kind == TokenKind::Word && equalsUpper(token.text, "CURRENT_TIME");
}

std::string unquoteText(std::string_view quoted) {
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        out.push_back(inner[i]);
        if (inner[i] == '\'')
            ++i; // skip the second quote of the pair
    }
    return out;
}

} // namespace server
