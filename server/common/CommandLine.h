#pragma once
// The command lines and settings files of faxdbd and faxdb: words, "--name value" or
// "--name=value" options, flags that take no value, and files of "name = value" lines.

#include <charconv>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// A command line or settings file the program cannot run with; the text says what to give instead.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One option as given. name keeps its "--" on the command line and has none in a settings file;
// origin is "FILE:LINE" for a file's line and empty for the command line.
struct Setting {
    std::string name;
    std::string value;
    std::string origin;
};

class CommandLine {
public:
    // flags: the names that stand alone ("--help"). Throws UsageError for an option without its value.
    CommandLine(const std::vector<std::string>& args, const std::set<std::string>& flags);

    const std::vector<std::string>& words() const { return m_words; }
    // The options in the order given; a later one of the same name wins.
    const std::vector<Setting>& options() const { return m_options; }
    bool flag(const std::string& name) const { return m_flags.contains(name); }
    std::optional<std::string> option(const std::string& name) const;
    // The option's value; throws UsageError naming the command when it is missing.
    std::string required(const std::string& name, const std::string& command) const;
    // Throws UsageError for any option or flag not in `known`.
    void allowOnly(const std::set<std::string>& known, const std::string& command) const;

private:
    std::vector<std::string> m_words;
    std::vector<Setting> m_options;
    std::set<std::string> m_flags;
};

// The "name = value" lines of a settings file; blank lines and lines starting with '#' are skipped.
// Throws UsageError for a file that cannot be read or a line without '='.
std::vector<Setting> readSettingsFile(const std::string& path);

// Runs apply and puts the setting's origin in front of the UsageError it throws.
template <typename Apply>
void applySetting(const Setting& s, Apply&& apply) {
    try {
        apply(s.name, s.value);
    } catch (const UsageError& e) {
        if (s.origin.empty())
            throw;
        throw UsageError(s.origin + ": " + e.what());
    }
}

// A whole number from least to most, or UsageError naming the setting.
template <typename Number>
Number parseNumber(std::string_view name, std::string_view text, Number least, Number most) {
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < least || value > most)
        throw UsageError(std::string(name) + " takes a whole number from " + std::to_string(least) + " to " +
                         std::to_string(most) + ", not \"" + std::string(text) + "\"");
    return value;
}

// An amount of money such as 5000 or 12.5, not negative, or UsageError naming the setting.
double parseAmount(std::string_view name, const std::string& text);

} // namespace server
