#pragma once
// The shape of a faxdb command line: words, "--name value" options (also "--name=value") and a few
// flags that take no value.

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace faxdb {

// A command line faxdb cannot run; the text says what to give instead.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CommandLine {
public:
    // Throws UsageError for an option without its value.
    explicit CommandLine(const std::vector<std::string>& args);

    const std::vector<std::string>& words() const { return m_words; }
    bool flag(const std::string& name) const { return m_flags.contains(name); }
    std::optional<std::string> option(const std::string& name) const;
    // The option's value; throws UsageError naming the command when it is missing.
    std::string required(const std::string& name, const std::string& command) const;
    // Throws UsageError for any option or flag not in `known`.
    void allowOnly(const std::set<std::string>& known, const std::string& command) const;

private:
    std::vector<std::string> m_words;
    std::map<std::string, std::string> m_options;
    std::set<std::string> m_flags;
};

// Whole numbers and amounts given on the command line; throw UsageError naming the option.
long long wholeNumber(const std::string& text, const std::string& option);
double amount(const std::string& text, const std::string& option);

} // namespace faxdb
