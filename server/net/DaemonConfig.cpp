#include "server/net/DaemonConfig.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

namespace server {

namespace {

template <typename Number>
Number parseNumber(std::string_view name, std::string_view text, Number least, Number most) {
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < least || value > most)
        throw UsageError(std::string(name) + " needs a whole number from " + std::to_string(least) + " to " +
                         std::to_string(most));
    return value;
}

std::chrono::seconds parseSeconds(std::string_view name, std::string_view text) {
    return std::chrono::seconds(parseNumber<long>(name, text, 1, 7L * 24 * 3600));
}

void parseListen(std::string_view text, NetOptions& net) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        throw UsageError("listen needs HOST:PORT, for example 127.0.0.1:3351");
    std::string_view host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    net.host = std::string(host);
    net.port = parseNumber<std::uint16_t>("listen port", text.substr(colon + 1), 0, 65535);
}

void apply(DaemonConfig& config, std::string_view name, std::string_view value) {
    if (value.empty())
        throw UsageError(std::string(name) + " needs a value");
    if (name == "listen")
        parseListen(value, config.net);
    else if (name == "database")
        config.database = std::string(value);
    else if (name == "timezone")
        config.timezone = std::string(value);
    else if (name == "allow")
        config.allowListPath = std::string(value);
    else if (name == "max-connections")
        config.net.maxConnections = parseNumber<std::size_t>(name, value, 1, 100000);
    else if (name == "max-db-connections")
        config.maxDatabaseConnections = parseNumber<std::size_t>(name, value, 1, 1000);
    else if (name == "max-per-address")
        config.net.maxPerAddress = parseNumber<std::size_t>(name, value, 1, 100000);
    else if (name == "first-request-timeout")
        config.net.firstRequestTimeout = parseSeconds(name, value);
    else if (name == "request-memory")
        config.net.requestMemory = parseNumber<std::size_t>(name, value, 1024u * 1024u, std::size_t{1} << 40);
    else if (name == "idle-timeout")
        config.net.idleTimeout = parseSeconds(name, value);
    else if (name == "io-timeout")
        config.net.ioTimeout = parseSeconds(name, value);
    else if (name == "max-request")
        config.net.maxRequest = parseNumber<std::uint32_t>(name, value, 64, 256u * 1024u * 1024u);
    else if (name == "threads")
        config.net.threads = parseNumber<unsigned>(name, value, 1, 1024);
    else
        throw UsageError("unknown setting " + std::string(name));
}

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

void applyFile(DaemonConfig& config, const std::string& path) {
    std::ifstream in(path);
    if (!in)
        throw UsageError("cannot read the config file " + path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string_view text = trim(line);
        if (text.empty() || text.front() == '#')
            continue;
        const auto eq = text.find('=');
        if (eq == std::string_view::npos)
            throw UsageError(path + ":" + std::to_string(number) + ": expected name=value");
        try {
            apply(config, trim(text.substr(0, eq)), trim(text.substr(eq + 1)));
        } catch (const UsageError& e) {
            throw UsageError(path + ":" + std::to_string(number) + ": " + e.what());
        }
    }
}

struct Flag {
    std::string name;
    std::string value;
};

// Splits --name value and --name=value; --help stands alone.
std::vector<Flag> splitFlags(const std::vector<std::string_view>& args) {
    std::vector<Flag> flags;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            flags.push_back({"help", {}});
            continue;
        }
        if (!arg.starts_with("--") || arg.size() == 2)
            throw UsageError("unexpected argument " + std::string(arg));
        const std::string_view body = arg.substr(2);
        const auto eq = body.find('=');
        if (eq != std::string_view::npos) {
            flags.push_back({std::string(body.substr(0, eq)), std::string(body.substr(eq + 1))});
            continue;
        }
        if (i + 1 >= args.size())
            throw UsageError("--" + std::string(body) + " needs a value");
        flags.push_back({std::string(body), std::string(args[++i])});
    }
    return flags;
}

std::string systemTimeZone() {
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0')
        return tz[0] == ':' ? tz + 1 : tz;
    std::error_code ec;
    const auto target = std::filesystem::read_symlink("/etc/localtime", ec);
    if (!ec) {
        const std::string text = target.string();
        const auto at = text.find("zoneinfo/");
        if (at != std::string::npos)
            return text.substr(at + 9);
    }
    std::ifstream file("/etc/timezone");
    std::string zone;
    if (file >> zone)
        return zone;
    return "UTC";
}

std::filesystem::path executableDirectory() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

} // namespace

DaemonConfig parseDaemonArguments(const std::vector<std::string_view>& args) {
    DaemonConfig config;
    const std::vector<Flag> flags = splitFlags(args);
    for (const Flag& f : flags)
        if (f.name == "config")
            applyFile(config, f.value);
    for (const Flag& f : flags) {
        if (f.name == "help")
            config.showHelp = true;
        else if (f.name != "config")
            apply(config, f.name, f.value);
    }
    return config;
}

void resolveDefaults(DaemonConfig& config) {
    if (config.timezone.empty())
        config.timezone = systemTimeZone();
    if (config.allowListPath.empty())
        config.allowListPath = (executableDirectory() / "faxdbd-allowlist.txt").string();
}

std::string daemonUsage() {
    return R"(Usage: faxdbd [options]
The fax service's data server: runs the client's statements against SQLite or PostgreSQL.

  --listen HOST:PORT        address to listen on (default 127.0.0.1:3351; port 0 picks a free one)
  --database URL            sqlite:PATH or a PostgreSQL URL postgresql://... (default sqlite:faxdb.sqlite3
                            in the working folder; create it with: faxdb init --database URL)
  --timezone ZONE           operator time zone for current_date and current_Time (default: the system's)
  --allow FILE              statement allow-list (default: faxdbd-allowlist.txt beside faxdbd)
  --max-connections N       connections served at once; more are answered Busy (default 256)
  --max-per-address N       connections served at once from one peer address (default 128)
  --max-db-connections N    database connections in the pool (default 16)
  --idle-timeout SEC        close a connection idle this long between requests (default 3600)
  --first-request-timeout SEC
                            close a new connection that has sent no hello and request this long
                            after connecting (default 10)
  --io-timeout SEC          a begun message must arrive whole, and an answer be taken, within this
                            time; otherwise the client is cut off (default 30)
  --max-request BYTES       largest request frame accepted (default 1048576)
  --request-memory BYTES    memory for large requests still arriving, all connections together;
                            beyond it they are answered Busy (default 67108864)
  --threads N               threads that serve the network and run statements (default: one per
                            core); as many again stand by for statements when the others are busy
  --config FILE             read name=value lines with the names above (without --); flags win
  --help                    show this text

A PostgreSQL password belongs in ~/.pgpass or a --config file readable by faxdbd only, not on the
command line, where every user of the machine can read it.

On start faxdbd prints "faxdbd listening on HOST:PORT"; SIGTERM or SIGINT stops it after the
requests under way have been answered.
)";
}

} // namespace server
