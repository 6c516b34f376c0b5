/*
 * Builds one DaemonConfig from the command line and an optional settings file. Both sources pass
 * through the same dispatch from name to field, the file first and the flags second, so a later
 * value simply overwrites an earlier one. Unknown names, empty values and a certificate without
 * its key end in a UsageError. Defaults that depend on the environment and file system are filled
 * by a second step, which must follow parsing because it takes an empty field to mean that nothing
 * was given.
 */
#include "server/net/DaemonConfig.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace server {

namespace {

// The bounds run from 1 second to 604800, which is seven days. 0 lies outside them, so it cannot
// serve to switch a timeout off.
std::chrono::seconds parseSeconds(std::string_view name, std::string_view text) {
    return std::chrono::seconds(parseNumber<long>(name, text, 1, 7L * 24 * 3600));
}

void parseListen(std::string_view text, NetOptions& net) {
    // Splits at the last colon because an IPv6 host has colons of its own: [::1]:3351 gives the
    // host [::1] and the port 3351.
    const auto colon = text.rfind(':');
    // A colon at position 0 means an empty host, so :3351 is refused; listening on all interfaces
    // has to be asked for with an explicit address.
    if (colon == std::string_view::npos || colon == 0)
        throw UsageError("listen needs HOST:PORT, for example 127.0.0.1:3351");
    std::string_view host = text.substr(0, colon);
    // The brackets only set an IPv6 address apart from the port, so [::1] is stored as ::1. The
    // size test leaves a bare [] alone instead of turning it into an empty host.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    net.host = std::string(host);
    net.port = parseNumber<std::uint16_t>("listen port", text.substr(colon + 1), 0, 65535);
}

// Expects the name without leading dashes. Each setting carries its own bounds here: the two
// memory budgets take 1 MiB to 1 TiB, a request frame 64 bytes to 256 MiB. A new setting needs a
// branch here, or it ends in the final throw.
void apply(DaemonConfig& config, std::string_view name, std::string_view value) {
    // Refusing empty values for every setting keeps an empty string free to mean "not given",
    // which the TLS pair check and resolveDefaults rely on.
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
    else if (name == "answer-memory")
        config.net.answerMemory = parseNumber<std::size_t>(name, value, 1024u * 1024u, std::size_t{1} << 40);
    else if (name == "request-memory")
        config.net.requestMemory = parseNumber<std::size_t>(name, value, 1024u * 1024u, std::size_t{1} << 40);
    else if (name == "statement-timeout")
        config.statementTimeout = parseSeconds(name, value);
    else if (name == "idle-timeout")
        config.net.idleTimeout = parseSeconds(name, value);
    else if (name == "io-timeout")
        config.net.ioTimeout = parseSeconds(name, value);
    else if (name == "max-request")
        config.net.maxRequest = parseNumber<std::uint32_t>(name, value, 64, 256u * 1024u * 1024u);
    else if (name == "tls-cert")
        config.net.tlsCertificate = std::string(value);
    else if (name == "tls-key")
        config.net.tlsKey = std::string(value);
    else if (name == "ticket-key")
        config.ticketKeyFile = std::string(value);
    else if (name == "ticket-lifetime")
        config.ticketLifetime = parseSeconds(name, value);
    else if (name == "threads")
        config.net.threads = parseNumber<unsigned>(name, value, 1, 1024);
    else
        throw UsageError("unknown setting " + std::string(name));
}

// Tries the sources in order and returns the first that yields a name: TZ, the target of
// /etc/localtime, /etc/timezone, then UTC.
std::string systemTimeZone() {
    // An empty TZ counts as unset. POSIX allows a leading colon, which is no part of the zone
    // name, so :Europe/Paris becomes Europe/Paris.
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0')
        return tz[0] == ':' ? tz + 1 : tz;
    // With an error code, a missing /etc/localtime or one that is a plain file instead of a link
    // does not throw; the search just moves on.
    std::error_code ec;
    const auto target = std::filesystem::read_symlink("/etc/localtime", ec);
    if (!ec) {
        // The zone name is what follows "zoneinfo/", 9 characters long: in
        // /usr/share/zoneinfo/Europe/Paris it is found at 11, and the text from 20 on is
        // Europe/Paris.
        const std::string text = target.string();
        const auto at = text.find("zoneinfo/");
        if (at != std::string::npos)
            return text.substr(at + 9);
    }
    // A file that cannot be opened makes the read below fail, just as an empty one does, and both
    // fall through to UTC.
    std::ifstream file("/etc/timezone");
    std::string zone;
    if (file >> zone)
        return zone;
    return "UTC";
}

// Linux links /proc/self/exe to the running binary, so the result does not depend on how the
// program was started. The working folder stands in when the link cannot be read.
std::filesystem::path executableDirectory() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

} // namespace

DaemonConfig parseDaemonArguments(const std::vector<std::string_view>& args) {
    const CommandLine line(std::vector<std::string>(args.begin(), args.end()), {"--help", "-h"});
    if (!line.words().empty())
        throw UsageError("unexpected argument " + line.words().front());
    DaemonConfig config;
    config.showHelp = line.flag("--help") || line.flag("-h");
    // The file's names are the flags' names without "--".
    const auto applyTo = [&config](std::string_view name, std::string_view value) {
        apply(config, name.starts_with("--") ? name.substr(2) : name, value);
    };
    // Applied before any flag, wherever --config stands on the line: idle-timeout=60 in the file
    // and --idle-timeout 120 give 120.
    if (const auto file = line.option("--config"))
        for (const Setting& s : readSettingsFile(*file))
            applySetting(s, applyTo);
    // --config is skipped because apply has no such setting and would throw.
    for (const Setting& s : line.options())
        if (s.name != "--config")
            applySetting(s, applyTo);
    // True when exactly one of the two is empty. It runs after both sources, so the certificate
    // may come from the file and the key from a flag.
    if (config.net.tlsCertificate.empty() != config.net.tlsKey.empty())
        throw UsageError("--tls-cert and --tls-key go together: give both files, or neither for plain TCP");
    return config;
}

void resolveDefaults(DaemonConfig& config) {
    if (config.timezone.empty())
        config.timezone = systemTimeZone();
    if (config.allowListPath.empty()) {
        // Beside the program in the build tree; in share/faxdbd of the prefix once installed.
        const auto folder = executableDirectory();
        // For /opt/fax/bin/faxdbd the candidates are /opt/fax/bin/faxdbd-allowlist.txt and
        // /opt/fax/share/faxdbd/faxdbd-allowlist.txt.
        const auto beside = folder / "faxdbd-allowlist.txt";
        const auto installed = folder.parent_path() / "share" / "faxdbd" / "faxdbd-allowlist.txt";
        // The installed path is taken only when it exists and the one beside the program does not.
        // With neither present the path beside the program is still set. A failed lookup counts as
        // absent instead of throwing.
        std::error_code ec;
        config.allowListPath = (std::filesystem::exists(beside, ec) || !std::filesystem::exists(installed, ec))
                                   ? beside.string()
                                   : installed.string();
    }
}

// Names, defaults and limits are written out by hand, so a change in apply or in a field's initial
// value must be repeated here; 43200, for instance, mirrors 12 * 3600 in DaemonConfig.
std::string daemonUsage() {
    return R"(Usage: faxdbd [options]
The fax service's data server: runs the client's statements against SQLite or PostgreSQL.

  --listen HOST:PORT        address to listen on (default 127.0.0.1:3351; port 0 picks a free one)
  --database URL            sqlite:PATH or a PostgreSQL URL postgresql://... (default sqlite:faxdb.sqlite3
                            in the working folder; create it with: faxdb init --database URL)
  --timezone ZONE           operator time zone for current_date and current_Time (default: the system's)
  --allow FILE              statement allow-list (default: faxdbd-allowlist.txt beside faxdbd,
                            else PREFIX/share/faxdbd/faxdbd-allowlist.txt when installed)
  --max-connections N       connections served at once; more are answered Busy (default 256)
  --max-per-address N       connections served at once from one peer address (default 128)
  --max-db-connections N    database connections in the pool (default 16)
  --statement-timeout SEC   PostgreSQL ends a statement that runs longer with an error (default 30)
  --idle-timeout SEC        close a connection idle this long between requests (default 3600)
  --first-request-timeout SEC
                            close a new connection that has sent no hello and request this long
                            after connecting (default 10)
  --io-timeout SEC          a begun message must arrive whole, and an answer be taken, within this
                            time; otherwise the client is cut off (default 30)
  --max-request BYTES       largest request frame accepted (default 1048576)
  --request-memory BYTES    memory for large requests still arriving, all connections together;
                            beyond it they are answered Busy (default 67108864)
  --answer-memory BYTES     memory for large answers until their clients have taken them, all
                            connections together; beyond it an answer is an error (default 536870912)
  --threads N               event loops (a thread each) started at once (default: one per core);
                            on SQLite more start as connections come, one each, up to
                            --max-connections (at most 512); as many threads stand by for
                            statements of connections that share a loop
  --tls-cert FILE           serve TLS 1.3 only, with this certificate chain (PEM); needs --tls-key
  --tls-key FILE            the certificate's private key (PEM), readable by faxdbd only
  --ticket-key FILE         key of the member tickets (64 hex digits, from faxdb keygen-ticket-key);
                            give every faxdbd of the service the same file (default: a random key
                            per start, so tickets end with the process)
  --ticket-lifetime SEC     how long a member ticket is accepted (default 43200, 12 hours)
  --config FILE             read name=value lines with the names above (without --); flags win
  --help                    show this text

A PostgreSQL password belongs in ~/.pgpass or a --config file readable by faxdbd only, not on the
command line, where every user of the machine can read it.

On start faxdbd prints "faxdbd listening on HOST:PORT"; SIGTERM or SIGINT stops it after the
requests under way have been answered.
)";
}

} // namespace server
