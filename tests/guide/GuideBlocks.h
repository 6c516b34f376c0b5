#pragma once
// The shell blocks of a Markdown guide, and the script that runs them in order on a scratch
// machine: fenced ```sh / ```bash blocks, those marked "illustrative" left out.

#include <string>
#include <utility>
#include <vector>

namespace guidetest {

struct Block {
    int line = 0;         // of the opening fence
    std::string language; // first word of the info string
    bool illustrative = false;
    std::string text; // the lines inside, the fence's indentation removed
};

struct Guide {
    std::vector<Block> blocks;
    // Lines outside fences that Markdown takes for an indented code block: a command there
    // would escape the test.
    std::vector<int> indentedCode;
};

Guide readGuide(const std::string& markdown);

bool runsInShell(const Block& block);

// Replaces each `from` by its `to`, the first pair that matches at a place winning, in one pass
// (so a replacement is never replaced again). A `from` starting with '/' matches only where a
// path starts: not after a letter, digit or one of "._-~/".
std::string substitute(const std::string& text, const std::vector<std::pair<std::string, std::string>>& table);

} // namespace guidetest
