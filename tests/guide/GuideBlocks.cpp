/*
 * Splits a Markdown text into fenced blocks, tells which of them run, and rewrites their text for
 * another machine. The reader goes through the lines once, and whether a fence is open decides how
 * the next line is taken. The functions share no state, so a caller can filter the blocks and
 * substitute in each text on its own.
 */
#include "tests/guide/GuideBlocks.h"

#include <cctype>
#include <sstream>

namespace guidetest {

namespace {

// A line of spaces only yields its full length, which is what blank() tests for.
std::size_t indentOf(const std::string& line) {
    const auto first = line.find_first_not_of(' ');
    return first == std::string::npos ? line.size() : first;
}

bool blank(const std::string& line) {
    return indentOf(line) == line.size();
}

bool startsPath(const std::string& text, std::size_t at) {
    if (at == 0)
        return true;
    const char before = text[at - 1];
    return !std::isalnum(static_cast<unsigned char>(before)) && std::string("._-~/").find(before) == std::string::npos;
}

} // namespace

Guide readGuide(const std::string& markdown) {
    Guide guide;
    std::istringstream in(markdown);
    std::string line, previous;
    Block* open = nullptr;
    std::size_t fenceIndent = 0;
    bool inList = false;
    // The step expression runs on every continue as well, so previous is always the line just
    // before.
    for (int number = 1; std::getline(in, line); ++number, previous = line) {
        const std::size_t indent = indentOf(line);
        const bool fence = line.compare(indent, 3, "```") == 0;
        if (open) {
            // Only a fence at the opening one's indentation closes the block; any other is kept as
            // text.
            if (fence && indent == fenceIndent) {
                open = nullptr;
                continue;
            }
            open->text += (line.size() >= fenceIndent ? line.substr(fenceIndent) : std::string()) + '\n';
            continue;
        }
        if (fence) {
            std::istringstream info(line.substr(indent + 3));
            Block block{number, "", false, ""};
            info >> block.language;
            for (std::string word; info >> word;)
                block.illustrative = block.illustrative || word == "illustrative";
            guide.blocks.push_back(block);
            // The pointer stays valid because nothing is added to the vector until the block is
            // closed.
            open = &guide.blocks.back();
            fenceIndent = indent;
            continue;
        }
        if (blank(line))
            continue;
        if (indent == 0)
            inList = line.starts_with("- ") ||
                     (std::isdigit(static_cast<unsigned char>(line[0])) && line.find(". ") != std::string::npos);
        // In a list, text continues at the item's indentation; code would need four more.
        const std::size_t codeIndent = inList ? 7 : 4;
        // Without a blank line before it, an indented line merely continues the paragraph.
        if (indent >= codeIndent && blank(previous))
            guide.indentedCode.push_back(number);
    }
    return guide;
}

bool runsInShell(const Block& block) {
    return (block.language == "sh" || block.language == "bash") && !block.illustrative;
}

std::string substitute(const std::string& text, const std::vector<std::pair<std::string, std::string>>& table) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        bool replaced = false;
        for (const auto& [from, to] : table) {
            // At the start of the text or after a quote or colon a path begins; in "x/etc/" it
            // does not.
            if (text.compare(at, from.size(), from) == 0 && (from[0] != '/' || startsPath(text, at))) {
                out += to;
                at += from.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text[at++];
    }
    return out;
}

} // namespace guidetest
