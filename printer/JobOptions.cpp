/*
 * Splits the options text into a map of names and values and finds the fax number in it or in the
 * title. parseJobOptions() calls readWord() for a name and, if that ended at "=", again for its
 * value; both calls advance the same position.
 */
#include "printer/JobOptions.h"

#include <cctype>

namespace printer {

namespace {

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

struct Word {
    std::string text;
    bool endedAtEquals = false;
};

// Reads one name (up to an unquoted "=" or space) or value (up to an unquoted space) starting at
// `at`, undoing quotes and backslashes.
Word readWord(std::string_view text, std::size_t& at, bool isName) {
    Word word;
    char quote = 0;
    while (at < text.size()) {
        const char c = text[at++];
        // Applies inside quotes too, so an escaped quote does not close them. A backslash as the
        // very last character has nothing to escape and is kept.
        if (c == '\\' && at < text.size()) {
            word.text += text[at++];
        } else if (quote != 0) {
            if (c == quote)
                quote = 0;
            else
                word.text += c;
        } else if (c == '\'' || c == '"') {
            // Quotes may open in the middle of a word: a"b c"d reads as "ab cd". One that is not
            // closed runs to the end of the text.
            quote = c;
        } else if (isSpace(c)) {
            break;
        } else if (isName && c == '=') {
            word.endedAtEquals = true;
            break;
        } else {
            word.text += c;
        }
    }
    return word;
}

} // namespace

JobOptions parseJobOptions(std::string_view text) {
    JobOptions options;
    std::size_t at = 0;
    while (at < text.size()) {
        if (isSpace(text[at])) {
            ++at;
            continue;
        }
        Word name = readWord(text, at, true);
        std::string value = name.endedAtEquals ? readWord(text, at, false).text : std::string();
        // A pair without a name, such as "=x", is dropped, but only after its value has been read,
        // so that "x" is not taken for the next name.
        if (!name.text.empty())
            options.insert_or_assign(std::move(name.text), std::move(value));
    }
    return options;
}

std::string faxNumberOf(const JobOptions& options, std::string_view title) {
    if (const auto option = options.find("fax-number"); option != options.end() && !option->second.empty())
        return option->second;
    constexpr std::string_view marker = "fax:";
    for (std::size_t at = title.find(marker); at != std::string_view::npos; at = title.find(marker, at + 1)) {
        // The marker must start a word: "Telefax:12 fax:34" passes over the first match and gives
        // "34".
        if (at > 0 && !isSpace(title[at - 1]))
            continue;
        std::size_t end = at + marker.size();
        while (end < title.size() && !isSpace(title[end]))
            ++end;
        // With "fax: 12" the word after the marker is empty, so the search goes on to a later
        // marker.
        if (end > at + marker.size())
            return std::string(title.substr(at + marker.size(), end - at - marker.size()));
    }
    return {};
}

} // namespace printer
