/*
 * Sorts command-line arguments into words, options and flags, and reads settings files into the
 * same Setting records. The constructor accepts options of any name; a command rejects those it
 * does not know by calling allowOnly afterwards. Input that cannot be used ends in a UsageError,
 * and settings from a file carry their path and line so that the error can point there.
 */
#include "server/common/CommandLine.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace server {

namespace {

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    // For " a b " first is 1 and last is 3, so three characters are kept, inner space included.
    return s.substr(first, last - first + 1);
}

} // namespace

CommandLine::CommandLine(const std::vector<std::string>& args, const std::set<std::string>& flags) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Tested first, so a declared flag never takes the next argument as its value.
        if (flags.contains(a)) {
            m_flags.insert(a);
        } else if (!a.starts_with("--") || a.size() == 2) {
            // A lone "--" and anything with a single dash count as words.
            m_words.push_back(a);
        } else if (const auto eq = a.find('='); eq != std::string::npos) {
            // Only the first '=' splits: "--a=b=c" gives the name "--a" and the value "b=c".
            m_options.push_back({a.substr(0, eq), a.substr(eq + 1), {}});
        } else {
            if (i + 1 >= args.size())
                throw UsageError(a + " needs a value");
            m_options.push_back({a, args[++i], {}});
        }
    }
}

std::optional<std::string> CommandLine::option(const std::string& name) const {
    // Searching from the back makes the last setting of a name win.
    for (auto s = m_options.rbegin(); s != m_options.rend(); ++s)
        if (s->name == name)
            return s->value;
    return std::nullopt;
}

std::string CommandLine::required(const std::string& name, const std::string& command) const {
    if (const auto value = option(name))
        return *value;
    throw UsageError(command + " needs " + name);
}

void CommandLine::allowOnly(const std::set<std::string>& known, const std::string& command) const {
    for (const Setting& s : m_options)
        if (!known.contains(s.name))
            throw UsageError(command + " takes no option " + s.name);
    for (const std::string& name : m_flags)
        if (!known.contains(name))
            throw UsageError(command + " takes no option " + name);
}

std::vector<Setting> readSettingsFile(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        throw UsageError("cannot read the config file " + path);
    std::vector<Setting> settings;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string_view text = trim(line);
        if (text.empty() || text.front() == '#')
            continue;
        // Skipped lines are counted too, so the number matches the line in the file.
        const std::string origin = path + ":" + std::to_string(number);
        const auto eq = text.find('=');
        if (eq == std::string_view::npos)
            throw UsageError(origin + ": expected name=value");
        settings.push_back({std::string(trim(text.substr(0, eq))), std::string(trim(text.substr(eq + 1))), origin});
    }
    return settings;
}

double parseAmount(std::string_view name, const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The end check rejects "12x", and isfinite rejects "inf", "nan" and overflow such as "1e999".
    // Empty text needs its own test, because there end equals the end of the text.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v) || v < 0)
        throw UsageError(std::string(name) + " takes an amount such as 5000 or 12.5, not \"" + text + "\"");
    return v;
}

} // namespace server
