/*
 * Walks the text once from left to right and cuts it into tokens, refusing whatever it does not
 * know. run checks the whole text first, then alternates between skipping whitespace and lexOne,
 * which picks a reader by the first character; each reader moves m_pos past what it took. The sign
 * rule looks back at the tokens already collected. Tokens are views into the input, so that text
 * must outlive them.
 */
#include "server/gate/SqlLexer.h"

#include "server/gate/GateTypes.h"

#include <cstring>

namespace server {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isWordStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isWordPart(char c) {
    return isWordStart(c) || isDigit(c);
}

// Well-formed UTF-8 only: the wire carries UTF-8, and a broken sequence would be refused later
// by PostgreSQL but stored as it stands by SQLite.
bool isValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        // min is the smallest code point that needs this many bytes. It turns away overlong forms:
        // C0 80 decodes to 0, below 0x80.
        unsigned min = 0;
        unsigned cp = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and its extra bytes must all lie before end, or the loop below would read
        // past the text.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // Each following byte adds six bits: E2 82 AC goes 2, 130, 8364, which is U+20AC.
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Also refuses values above the Unicode range and the surrogate halves, which UTF-8 may
        // not encode.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

// A '-' is a sign when no operand stands before it: at the start, or after an operator or "(".
bool signMayFollow(const std::vector<Token>& tokens) {
    if (tokens.empty())
        return true;
    const Token& last = tokens.back();
    // In a = -5 the sign joins the number; in a-5 it stays an operator. It stays one after any
    // word, keywords included, so SELECT -5 gives three tokens.
    return last.kind == TokenKind::Punct && last.text != ")";
}

class Lexer {
public:
    Lexer(std::string_view text, LexMode mode)
        : m_text(text)
        , m_mode(mode) {}

    std::vector<Token> run() {
        if (m_text.size() > kMaxStatementBytes)
            throw GateRefusal("statement refused: longer than 65536 bytes");
        // peek returns NUL for the end of the text, so a real NUL must not get past this point.
        if (std::memchr(m_text.data(), '\0', m_text.size()) != nullptr)
            throw GateRefusal("statement refused: it contains a NUL byte");
        m_tokens.reserve(m_text.size() / 4 + 4);
        while (skipSpace())
            lexOne();
        // Text of nothing but whitespace ends here too, so callers get at least one token.
        if (m_tokens.empty())
            throw GateRefusal("statement refused: empty text");
        // Moves the tokens out, so a Lexer serves for one run.
        return std::move(m_tokens);
    }

private:
    bool skipSpace() {
        while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
            ++m_pos;
        return m_pos < m_text.size();
    }

    char peek(std::size_t ahead = 0) const { return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0'; }

    void push(TokenKind kind, std::size_t begin, std::size_t end) {
        m_tokens.push_back({kind, m_text.substr(begin, end - begin)});
        m_pos = end;
    }

    void lexOne() {
        const char c = peek();
        if (isWordStart(c))
            return lexWord();
        if (isDigit(c))
            return lexNumber(m_pos);
        if (c == '\'')
            return lexText();
        // Stands before the sign test, so --5 is refused as a comment and not read as a minus and
        // a signed number.
        if (c == '-' && peek(1) == '-')
            throw GateRefusal("statement refused: comments are not accepted");
        if (c == '-' && isDigit(peek(1)) && signMayFollow(m_tokens))
            return lexNumber(m_pos++);
        if (c == '/' && peek(1) == '*')
            throw GateRefusal("statement refused: comments are not accepted");
        if (c == ';')
            throw GateRefusal("statement refused: only one statement per request, without ';'");
        if (c == '"' || c == '`' || c == '[')
            throw GateRefusal("statement refused: quoted names are not accepted");
        // In a statement "{" falls through to lexPunct, which refuses it, so a client cannot send
        // placeholders.
        if (c == '{' && m_mode == LexMode::Pattern)
            return lexPlaceholder();
        lexPunct(c);
    }

    void lexWord() {
        std::size_t end = m_pos + 1;
        while (end < m_text.size() && isWordPart(m_text[end]))
            ++end;
        push(TokenKind::Word, m_pos, end);
    }

    // begin is where the token starts (at its '-' for a signed number); m_pos is at the first digit.
    void lexNumber(std::size_t begin) {
        std::size_t end = m_pos;
        auto digits = [&] {
            const std::size_t from = end;
            while (end < m_text.size() && isDigit(m_text[end]))
                ++end;
            return end > from;
        };
        digits();
        if (end < m_text.size() && m_text[end] == '.') {
            ++end;
            // A fraction needs digits: 5. is refused, 5.0 is not.
            if (!digits())
                throw GateRefusal("statement refused: a number ends in '.'");
        }
        if (end < m_text.size() && (m_text[end] == 'e' || m_text[end] == 'E')) {
            ++end;
            if (end < m_text.size() && (m_text[end] == '+' || m_text[end] == '-'))
                ++end;
            if (!digits())
                throw GateRefusal("statement refused: a number has an exponent without digits");
        }
        // Catches 12abc and 1.2.3, which would otherwise fall apart into several tokens.
        if (end < m_text.size() && (isWordPart(m_text[end]) || m_text[end] == '.'))
            throw GateRefusal("statement refused: a number runs into a name");
        push(TokenKind::Number, begin, end);
    }

    void lexText() {
        std::size_t at = m_pos + 1;
        for (;;) {
            // For 'it''s' the search stops at index 3, skips the pair and stops again at index 6,
            // so the token covers all seven characters. If at has reached the end, the search
            // length is 0 and the text counts as unclosed.
            const auto* quote = static_cast<const char*>(std::memchr(m_text.data() + at, '\'', m_text.size() - at));
            if (quote == nullptr)
                throw GateRefusal("statement refused: a quoted text is not closed");
            at = static_cast<std::size_t>(quote - m_text.data()) + 1;
            if (at < m_text.size() && m_text[at] == '\'') {
                ++at; // a doubled quote stands for one quote inside the text
                continue;
            }
            break;
        }
        // Checks the inside without the outer quotes; doubled quotes are still doubled here.
        if (!isValidUtf8(m_text.substr(m_pos + 1, at - m_pos - 2)))
            throw GateRefusal("statement refused: a quoted text is not valid UTF-8");
        push(TokenKind::Text, m_pos, at);
    }

    void lexPlaceholder() {
        const std::size_t close = m_text.find('}', m_pos);
        if (close == std::string_view::npos)
            throw GateRefusal("a placeholder is not closed with '}'");
        // push would set m_pos to the end of the token's text, but here it must go past the "}"
        // that the token leaves out.
        m_tokens.push_back({TokenKind::Placeholder, m_text.substr(m_pos + 1, close - m_pos - 1)});
        m_pos = close + 1;
    }

    void lexPunct(char c) {
        const char next = peek(1);
        // Tried before the single characters, or <= would become two tokens. A "!" without "=" is
        // refused, as it is not in the list below.
        const bool twoChars =
            (c == '<' && (next == '=' || next == '>')) || (c == '>' && next == '=') || (c == '!' && next == '=');
        if (twoChars)
            return push(TokenKind::Punct, m_pos, m_pos + 2);
        static constexpr std::string_view single = "(),*+-=<>.";
        if (single.find(c) == std::string_view::npos)
            throw GateRefusal("statement refused: a character outside quotes is not part of any allowed statement");
        push(TokenKind::Punct, m_pos, m_pos + 1);
    }

    std::string_view m_text;
    LexMode m_mode;
    std::size_t m_pos = 0;
    std::vector<Token> m_tokens;
};

} // namespace

std::vector<Token> lexSql(std::string_view text, LexMode mode) {
    return Lexer(text, mode).run();
}

} // namespace server
