#pragma once
// Cuts SQL text into tokens. Only what the allowed statements need is understood: names and
// keywords, quoted texts with doubled quotes, plain numbers, and a few operators. Everything else
// (comments, ";", quoted names, stray bytes) is refused, so the shape of a text is never ambiguous.

#include <string_view>
#include <vector>

namespace server {

enum class TokenKind {
    Word,        // name or keyword: [A-Za-z_][A-Za-z0-9_]*
    Text,        // '...' with '' for a quote inside; the token holds the quotes
    Number,      // digits, optional fraction and exponent, with a leading '-' where it is a sign
    Punct,       // ( ) , * + - = < > <= >= <> != .
    Placeholder, // {name}, only in allow-list patterns; the token holds the name
};

struct Token {
    TokenKind kind;
    std::string_view text;
};

enum class LexMode { Statement, Pattern };

// Throws GateRefusal; the message never quotes the text.
std::vector<Token> lexSql(std::string_view text, LexMode mode);

} // namespace server
