/*
 * Sorts raw arguments into plain words, options with a value and flags without one, in a single
 * pass in the constructor. The lookups then read those three members, which nothing changes
 * afterwards. Whether a command accepts an option is checked separately by allowOnly, and the text
 * of a value by wholeNumber or amount; complaints are thrown as UsageError.
 */
#include "tools/CommandLine.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace faxdb {

namespace {

const std::set<std::string> kFlags = {"--demo", "--help"};

} // namespace

CommandLine::CommandLine(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!a.starts_with("--")) {
            m_words.push_back(a);
            continue;
        }
        // Only the first "=" splits, so "--a=b=c" gives --a the value "b=c".
        if (const auto eq = a.find('='); eq != std::string::npos) {
            m_options[a.substr(0, eq)] = a.substr(eq + 1);
        } else if (kFlags.contains(a)) {
            m_flags.insert(a);
        } else {
            if (i + 1 >= args.size())
                throw UsageError("the option " + a + " needs a value");
            // The next argument is taken whatever it looks like: "--a --b" gives --a the value
            // "--b". A repeated option keeps its last value.
            m_options[a] = args[++i];
        }
    }
}

std::optional<std::string> CommandLine::option(const std::string& name) const {
    if (const auto found = m_options.find(name); found != m_options.end())
        return found->second;
    return std::nullopt;
}

std::string CommandLine::required(const std::string& name, const std::string& command) const {
    if (const auto value = option(name))
        return *value;
    throw UsageError("faxdb " + command + " needs " + name);
}

void CommandLine::allowOnly(const std::set<std::string>& known, const std::string& command) const {
    for (const auto& [name, value] : m_options)
        if (!known.contains(name))
            throw UsageError("faxdb " + command + " takes no option " + name);
    for (const std::string& name : m_flags)
        if (!known.contains(name))
            throw UsageError("faxdb " + command + " takes no option " + name);
}

long long wholeNumber(const std::string& text, const std::string& option) {
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character it cannot use, so "12x" is caught by the end test
    // and a number too large by ec.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size())
        throw UsageError(option + " takes a whole number, not \"" + text + "\"");
    return v;
}

double amount(const std::string& text, const std::string& option) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan", which isfinite turns away.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v) || v < 0)
        throw UsageError(option + " takes an amount such as 5000 or 12.5, not \"" + text + "\"");
    return v;
}

} // namespace faxdb
