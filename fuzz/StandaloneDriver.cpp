// Runs a fuzz target without libFuzzer, for the test suite: every file of the seed corpus, then a
// bounded number of deterministic mutations of them (bytes flipped, cut, repeated, spliced).
// Usage: TARGET CORPUS_DIR [MUTATIONS]   (default 20000). Any exception out of the target fails.

#include "fuzz/FuzzTarget.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Applies one to four random edits to a copy of a random seed. The seed list must not be empty,
// since its size is used as a divisor; main checks this first.
std::string mutated(const std::vector<std::string>& seeds, std::mt19937& random) {
    std::string s = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
        // An empty string gets position 0, which insert, erase and substr all accept.
        const std::size_t at = s.empty() ? 0 : random() % s.size();
        switch (random() % 5) {
        case 0:
            if (!s.empty())
                s[at] = static_cast<char>(random());
            break;
        case 1:
            s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(random()));
            break;
        case 2:
            // Removes up to seven bytes; erase stops at the end of the string by itself.
            s.erase(at, random() % 8);
            break;
        case 3:
            s.insert(at, s.substr(at, random() % 16));
            break;
        default: {
            const std::string& other = seeds[random() % seeds.size()];
            // Joins the first bytes of this string to the tail of another seed: "abcdef" cut at 2
            // and "wxyz" taken from 1 give "abxyz".
            s = s.substr(0, at) + other.substr(other.empty() ? 0 : random() % other.size());
        }
        }
    }
    return s;
}

int feed(const std::string& input) {
    return LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

} // namespace

int main(int argc, char** argv) {
    // Exit code 2 means that nothing was run, 1 that an input failed.
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " CORPUS_DIR [MUTATIONS]\n";
        return 2;
    }
    std::vector<std::string> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (seeds.empty()) {
        std::cerr << "no seeds in " << argv[1] << '\n';
        return 2;
    }
    const long mutations = argc > 2 ? std::stol(argv[2]) : 20000;
    // The fixed seed repeats the same random numbers on each run, so a failure can be reproduced
    // while the corpus is listed in the same order.
    std::mt19937 random(20261221);
    // Lives outside the try block so that the handler can still report the size of the failing
    // input.
    std::string current;
    try {
        for (const std::string& seed : seeds) {
            current = seed;
            feed(current);
        }
        for (long i = 0; i < mutations; ++i) {
            current = mutated(seeds, random);
            feed(current);
        }
    } catch (const std::exception& e) {
        std::cerr << "input of " << current.size() << " bytes failed: " << e.what() << '\n';
        return 1;
    }
    std::cout << seeds.size() << " seeds and " << mutations << " mutations passed\n";
    return 0;
}
