#include "msggate/Settings.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace msggate {
namespace {

// Blanks inside the text stay: " a b " has its first character at 1 and its last at 3, so 3
// characters are kept. Stripping \r lets files with CRLF line ends load.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::filesystem::path defaultOutbox() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, and the choice falls to HOME.
    if (xdg && std::filesystem::path(xdg).is_absolute()) {
        return std::filesystem::path(xdg) / "faxclient" / "outbox";
    }
    const char* home = std::getenv("HOME");
    if (home && *home) {
        return std::filesystem::path(home) / ".local" / "share" / "faxclient" / "outbox";
    }
    throw std::runtime_error("no outbox set and neither XDG_DATA_HOME nor HOME is set; add outbox= to [gateway]");
}

bool yesNo(const std::string& value, const std::string& where, const std::string& key) {
    if (value == "yes" || value == "true" || value == "1") {
        return true;
    }
    if (value == "no" || value == "false" || value == "0") {
        return false;
    }
    throw std::runtime_error(where + ": " + key + " must be yes or no");
}

std::chrono::seconds seconds(const std::string& value, const std::string& where) {
    if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(value) == 0) {
        throw std::runtime_error(where + ": render_time_limit must be a whole number of seconds from 1");
    }
    return std::chrono::seconds(std::stoi(value));
}

std::filesystem::path besideSettings(const std::filesystem::path& settingsFile, const std::filesystem::path& path) {
    return path.is_relative() ? settingsFile.parent_path() / path : path;
}

} // namespace

std::filesystem::path settingsPath() {
    // A variable set to an empty text counts as not set.
    if (const char* overridePath = std::getenv("MSGGATE_INI"); overridePath && *overridePath) {
        return overridePath;
    }
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "msggate.ini";
}

Settings loadSettings(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string() + "; create it (see msggate.ini.demo)");
    }
    Settings settings;
    bool faxPages = true;
    FaxPageRenderer renderer;
    std::string section;
    std::string line;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        const std::string where = path.string() + ":" + std::to_string(lineNo);
        line = trimmed(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') {
                throw std::runtime_error(where + ": a section line must end with ]");
            }
            section = trimmed(line.substr(1, line.size() - 2));
            if (section.rfind("account ", 0) == 0) {
                const std::string name = trimmed(section.substr(8));
                if (name.empty() || !settings.accounts.emplace(name, Account{}).second) {
                    throw std::runtime_error(where + ": account name missing or given twice");
                }
                section = "account " + name;
            } else if (section != "gateway") {
                throw std::runtime_error(where + ": unknown section [" + section + "]");
            }
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos || section.empty()) {
            throw std::runtime_error(where + ": expected name = value inside a section");
        }
        const std::string key = trimmed(line.substr(0, eq));
        const std::string value = trimmed(line.substr(eq + 1));
        if (value.find(" #") != std::string::npos || value.find("\t#") != std::string::npos) {
            throw std::runtime_error(where + ": comments go on lines of their own");
        }
        if (section == "gateway" && key == "host") {
            settings.host = value;
        } else if (section == "gateway" && key == "outbox") {
            settings.outbox = value;
        } else if (section == "gateway" && key == "fax_pages") {
            faxPages = yesNo(value, where, key);
        } else if (section == "gateway" && key == "renderer" && !value.empty()) {
            renderer.program = besideSettings(path, value);
        } else if (section == "gateway" && key == "render_time_limit") {
            renderer.timeLimit = seconds(value, where);
        } else if (section != "gateway" && key == "password_hash") {
            settings.accounts[section.substr(8)].passwordHash = value;
        } else if (section != "gateway" && key == "prepaid") {
            settings.accounts[section.substr(8)].prepaid = yesNo(value, where, key);
        } else {
            throw std::runtime_error(where + ": unknown setting " + key + " in [" + section + "]");
        }
    }
    if (settings.host.empty()) {
        throw std::runtime_error(path.string() + ": [gateway] needs host =");
    }
    for (const auto& [name, account] : settings.accounts) {
        if (account.passwordHash.empty()) {
            throw std::runtime_error(path.string() + ": [account " + name + "] needs password_hash =");
        }
    }
    if (settings.outbox.empty()) {
        settings.outbox = defaultOutbox();
    } else {
        settings.outbox = besideSettings(path, settings.outbox);
    }
    if (faxPages) {
        if (renderer.program.empty()) {
            renderer.program = rendererBesideLibrary();
        }
        settings.faxPages = renderer;
    }
    return settings;
}

} // namespace msggate
