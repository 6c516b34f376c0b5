/*
 * Turns the command line and an optional settings file into a DaemonConfig, with one table of
 * options behind both the parsing and the help text. parseDaemonArguments hands the settings of
 * the file, then those of the command line, to apply, which finds the row of that name and runs
 * its setter on the config, so a later setting overwrites an earlier one. resolveDefaults comes
 * after parsing, since it fills in just the time zone and allow-list path that are still empty.
 * refuseReadableKeyFiles works on the parsed paths and throws when the mode of a key file lets
 * others read it.
 */
#include "server/net/DaemonConfig.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <utility>

namespace server {

namespace {

// One option of faxdbd: its name (without "--"), what its value looks like, what it does, how it
// is read (its range is there) and, when it has a plain default, how that default is shown.
struct Option {
    // These views own nothing. The rows are built from string literals, which live as long as the
    // program; a name put together in a temporary string would dangle in the static table.
    std::string_view name;
    std::string_view value;
    std::string_view help;
    // apply turns an empty value away before it calls this, so a setter can count on at least one
    // character.
    std::function<void(DaemonConfig&, std::string_view)> set;
    std::function<std::string(const DaemonConfig&)> shownDefault; // empty: the help says it
};

// `field` is an accessor that returns a reference to the member. Its `auto&` parameter lets the
// same lambda serve twice: on a mutable config to assign, and on a const one to read the default
// for the help. Number is named at each call because the bounds are mostly plain int literals,
// which would deduce the wrong type.
template <typename Number, typename Field>
Option number(std::string_view name, std::string_view value, Field field, Number least, Number most,
              std::string_view help) {
    // The captures are copies because both functions run long after this call has returned, when
    // references to its parameters would dangle.
    return {name, value, help,
            [=](DaemonConfig& c, std::string_view text) { field(c) = parseNumber<Number>(name, text, least, most); },
            [=](const DaemonConfig& c) { return std::to_string(field(c)); }};
}

// Like number, for a duration: from 1 second to 7 days (604800), so zero is outside the range and
// cannot stand for "no limit".
template <typename Field>
Option seconds(std::string_view name, Field field, std::string_view help) {
    return {name, "SEC", help,
            [=](DaemonConfig& c, std::string_view text) {
                field(c) = std::chrono::seconds(parseNumber<long>(name, text, 1, 7L * 24 * 3600));
            },
            [=](const DaemonConfig& c) { return std::to_string(field(c).count()); }};
}

// Takes the value as it stands, copied into the config because the view may not outlive the call.
// The empty last member means that no default is appended to the help, so the help text has to
// state it.
template <typename Field>
Option text(std::string_view name, std::string_view value, Field field, std::string_view help) {
    return {name, value, help, [=](DaemonConfig& c, std::string_view given) { field(c) = std::string(given); }, {}};
}

// Splits at the last colon, since an IPv6 address has colons of its own: "[::1]:3351" is cut at
// index 5 into "[::1]" and "3351", and the host is stored as "::1". A text without a colon, or one
// that starts with its last colon such as ":3351", is refused.
void parseListen(DaemonConfig& config, std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        throw UsageError("listen needs HOST:PORT, for example 127.0.0.1:3351");
    std::string_view host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    config.net.host = std::string(host);
    config.net.port = parseNumber<std::uint16_t>("listen port", text.substr(colon + 1), 0, 65535);
}

// Built on the first call and shared from then on. The order of the rows is the order of the help,
// and each name must be unique, because apply stops at the first match.
const std::vector<Option>& options() {
    // From 1 MiB to 1 TiB. The shift starts from a size_t because a plain int cannot be shifted by
    // 40 bits.
    constexpr std::size_t kMemoryLeast = 1024u * 1024u, kMemoryMost = std::size_t{1} << 40;
    static const std::vector<Option> table = {
        {"listen",
         "HOST:PORT",
         "address to listen on (default 127.0.0.1:3351; port 0 picks a free one)",
         parseListen,
         {}},
        text(
            "database", "URL", [](auto& c) -> auto& { return c.database; },
            "sqlite:PATH or a PostgreSQL URL postgresql://... (default sqlite:faxdb.sqlite3 in the working folder; "
            "create it with: faxdb init --database URL)"),
        text(
            "timezone", "ZONE", [](auto& c) -> auto& { return c.timezone; },
            "operator time zone for current_date and current_Time (default: the system's)"),
        text(
            "allow", "FILE", [](auto& c) -> auto& { return c.allowListPath; },
            "statement allow-list (default: faxdbd-allowlist.txt beside faxdbd, else "
            "PREFIX/share/faxdbd/faxdbd-allowlist.txt when installed)"),
        number<std::size_t>(
            "max-connections", "N", [](auto& c) -> auto& { return c.net.maxConnections; }, 1, 100000,
            "connections served at once; more are answered Busy, or one idle connection of the "
            "address with the most gives way to a newcomer from another address"),
        number<std::size_t>(
            "max-per-address", "N", [](auto& c) -> auto& { return c.net.maxPerAddress; }, 1, 100000,
            "connections served at once from one peer address; raise it for many clients behind "
            "one NAT"),
        number<std::size_t>(
            "max-db-connections", "N", [](auto& c) -> auto& { return c.maxDatabaseConnections; }, 1, 1000,
            "database connections in the pool"),
        seconds(
            "statement-timeout", [](auto& c) -> auto& { return c.statementTimeout; },
            "PostgreSQL ends a statement that runs longer with an error"),
        number<std::size_t>(
            "max-large-opens", "N", [](auto& c) -> auto& { return c.maxLargeOpens; }, 0, 1000,
            "large opens (more rows than a lookup's) holding a database connection at once; 0 is half of "
            "--max-db-connections, so lookups and changes always find the rest"),
        number<std::size_t>(
            "max-large-opens-per-member", "N", [](auto& c) -> auto& { return c.maxLargeOpensPerMember; }, 1, 1000,
            "large opens of one member at once; more wait their turn"),
        number<std::size_t>(
            "max-large-opens-per-address", "N", [](auto& c) -> auto& { return c.maxLargeOpensPerAddress; }, 1, 1000,
            "large opens from one peer address at once; more wait their turn"),
        number<std::size_t>(
            "registrations-per-address", "N", [](auto& c) -> auto& { return c.registrationsPerAddress; }, 0, 1000000,
            "new members taken from one peer address within an hour (0: none)"),
        number<std::size_t>(
            "registrations-per-hour", "N", [](auto& c) -> auto& { return c.registrationsPerHour; }, 0, 1000000,
            "new members taken within an hour in all (0: none)"),
        seconds(
            "idle-timeout", [](auto& c) -> auto& { return c.net.idleTimeout; },
            "close a connection idle this long between requests"),
        seconds(
            "first-request-timeout", [](auto& c) -> auto& { return c.net.firstRequestTimeout; },
            "close a new connection that has sent no hello and request this long after connecting"),
        seconds(
            "io-timeout", [](auto& c) -> auto& { return c.net.ioTimeout; },
            "a begun message must arrive whole within this time; otherwise the client is cut off"),
        seconds(
            "reader-window", [](auto& c) -> auto& { return c.net.readerWindow; },
            "a client must take at least --reader-min-bytes of an answer (or all of its rest) in every "
            "window this long; otherwise it is cut off"),
        number<std::size_t>(
            "reader-min-bytes", "BYTES", [](auto& c) -> auto& { return c.net.readerMinBytes; }, 1, std::size_t{1} << 30,
            "see --reader-window"),
        number<std::uint32_t>(
            "max-request", "BYTES", [](auto& c) -> auto& { return c.net.maxRequest; }, 64, 256u * 1024u * 1024u,
            "largest request frame accepted"),
        number<std::size_t>(
            "request-memory", "BYTES", [](auto& c) -> auto& { return c.net.requestMemory; }, kMemoryLeast, kMemoryMost,
            "memory for large requests still arriving, all connections together; beyond it they "
            "are answered Busy"),
        number<std::size_t>(
            "answer-memory", "BYTES", [](auto& c) -> auto& { return c.net.answerMemory; }, kMemoryLeast, kMemoryMost,
            "memory for large answers until their clients have taken them, all connections "
            "together; beyond it an answer is an error"),
        number<std::size_t>(
            "log-per-address", "N", [](auto& c) -> auto& { return c.net.logLinesPerAddress; }, 1, 1000000,
            "log lines a minute one peer address may cause (refused statements, time-outs, ...); "
            "the rest are counted in a line \"N lines from ADDRESS left out\""),
        {"threads",
         "N",
         "event loops (a thread each) started at once (default: one per core); on SQLite more start as connections "
         "come, one each, up to --max-connections (at most 512); as many threads stand by for statements of "
         "connections that share a loop",
         [](DaemonConfig& c, std::string_view v) { c.net.threads = parseNumber<unsigned>("threads", v, 1, 1024); },
         {}},
        text(
            "tls-cert", "FILE", [](auto& c) -> auto& { return c.net.tlsCertificate; },
            "serve TLS 1.3 only, with this certificate chain (PEM); needs --tls-key"),
        text(
            "tls-key", "FILE", [](auto& c) -> auto& { return c.net.tlsKey; },
            "the certificate's private key (PEM), readable by faxdbd only (chmod 600)"),
        text(
            "ticket-key", "FILE", [](auto& c) -> auto& { return c.ticketKeyFile; },
            "key of the member tickets (64 hex digits, from faxdb keygen-ticket-key), readable by faxdbd only; give "
            "every faxdbd of the service the same file (default: a random key per start, so tickets end with the "
            "process)"),
        seconds(
            "ticket-lifetime", [](auto& c) -> auto& { return c.ticketLifetime; },
            "how long a member ticket is accepted; 43200 is 12 hours"),
    };
    return table;
}

// Expects the name without its dashes. The empty value is checked before the lookup, so an unknown
// name without a value is reported as needing one. It also means that a flag cannot blank out what
// the settings file gave.
void apply(DaemonConfig& config, std::string_view name, std::string_view value) {
    if (value.empty())
        throw UsageError(std::string(name) + " needs a value");
    const auto& table = options();
    const auto option = std::find_if(table.begin(), table.end(), [name](const Option& o) { return o.name == name; });
    if (option == table.end())
        throw UsageError("unknown setting " + std::string(name));
    option->set(config, value);
}

// Words of `text` in lines of at most `width`, each after `indent` spaces but the first.
std::string wrapped(std::string_view text, std::size_t indent, std::size_t width) {
    std::string out;
    std::size_t lineLength = 0;
    while (!text.empty()) {
        const auto space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        // The last word needs its own case: npos + 1 wraps around to 0, so substr would return the
        // whole rest again and the loop would never end.
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        // The 1 is the space before the word. With width 76 and 70 characters on the line, a word
        // of 5 still fits (76) and one of 6 moves down (77). The indent is not counted. A word
        // longer than the width stays whole on a line of its own, and the test for 0 keeps an
        // empty line from appearing before it.
        if (lineLength > 0 && lineLength + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            lineLength = 0;
        } else if (lineLength > 0) {
            out += ' ';
            ++lineLength;
        }
        out += word;
        lineLength += word.size();
    }
    return out;
}

// Tries the sources in turn: the TZ variable, the target of /etc/localtime, the name in
// /etc/timezone, then UTC. The name found is returned without a check that such a zone exists.
std::string systemTimeZone() {
    // POSIX allows a colon before the zone, as in ":Europe/Berlin"; it is not part of the name and
    // is dropped.
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0')
        return tz[0] == ':' ? tz + 1 : tz;
    std::error_code ec;
    // With the error code, a missing file or one that is a plain copy instead of a link does not
    // throw; the next source is tried.
    const auto target = std::filesystem::read_symlink("/etc/localtime", ec);
    if (!ec) {
        const std::string text = target.string();
        const auto at = text.find("zoneinfo/");
        // 9 is the length of "zoneinfo/": "../usr/share/zoneinfo/Europe/Berlin" gives
        // "Europe/Berlin". Searching for that part makes relative and absolute links work alike.
        if (at != std::string::npos)
            return text.substr(at + 9);
    }
    std::ifstream file("/etc/timezone");
    std::string zone;
    // Reads one word, so the newline at the end stays out of the name. A missing or empty file
    // fails here and leaves UTC.
    if (file >> zone)
        return zone;
    return "UTC";
}

// On Linux this link leads to the running program whatever the working folder or the way it was
// started. Where it cannot be read, the working folder stands in.
std::filesystem::path executableDirectory() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

} // namespace

// Returns the struct's defaults overlaid with what was given. An unset time zone or allow-list
// path stays empty for resolveDefaults.
DaemonConfig parseDaemonArguments(const std::vector<std::string_view>& args) {
    const CommandLine line(std::vector<std::string>(args.begin(), args.end()), {"--help", "-h"});
    if (!line.words().empty())
        throw UsageError("unexpected argument " + line.words().front());
    DaemonConfig config;
    // Parsing goes on after this, so a bad setting throws even when help was asked for.
    config.showHelp = line.flag("--help") || line.flag("-h");
    // The file's names are the flags' names without "--".
    const auto applyTo = [&config](std::string_view name, std::string_view value) {
        apply(config, name.starts_with("--") ? name.substr(2) : name, value);
    };
    // The file has to come first, as the last write wins: with max-connections=500 in the file and
    // --max-connections 200 as a flag, the result is 200.
    if (const auto file = line.option("--config"))
        for (const Setting& s : readSettingsFile(*file))
            applySetting(s, applyTo);
    // --config has been dealt with above and has no row in the table, so apply would reject it as
    // unknown.
    for (const Setting& s : line.options())
        if (s.name != "--config")
            applySetting(s, applyTo);
    // Checked once both sources are merged, so that the certificate may come from the file and the
    // key from a flag.
    if (config.net.tlsCertificate.empty() != config.net.tlsKey.empty())
        throw UsageError("--tls-cert and --tls-key go together: give both files, or neither for plain TCP");
    return config;
}

// Reads the environment and the file system, and leaves values that were given untouched, so a
// second call changes nothing that the first one filled in.
void resolveDefaults(DaemonConfig& config) {
    if (config.timezone.empty())
        config.timezone = systemTimeZone();
    if (config.allowListPath.empty()) {
        // Beside the program in the build tree; in share/faxdbd of the prefix once installed.
        const auto folder = executableDirectory();
        const auto beside = folder / "faxdbd-allowlist.txt";
        // For a program in /usr/local/bin this is /usr/local/share/faxdbd/faxdbd-allowlist.txt.
        const auto installed = folder.parent_path() / "share" / "faxdbd" / "faxdbd-allowlist.txt";
        std::error_code ec;
        // The file beside the program wins when both exist, and its path is also the one chosen
        // when neither does. A lookup that fails counts as not existing, instead of throwing.
        config.allowListPath = (std::filesystem::exists(beside, ec) || !std::filesystem::exists(installed, ec))
                                   ? beside.string()
                                   : installed.string();
    }
}

// Made from the same table that apply searches, so a new row appears here without further work.
std::string daemonUsage() {
    constexpr std::size_t kNameColumn = 28, kHelpWidth = 76;
    std::string text = "Usage: faxdbd [options]\n"
                       "The fax service's data server: runs the client's statements against SQLite or PostgreSQL.\n\n";
    // A fresh config, so the help shows the built-in defaults and not the settings of this run.
    const DaemonConfig defaults;
    for (const Option& o : options()) {
        std::string name = "  --" + std::string(o.name) + " " + std::string(o.value);
        // Help starts at column 28, at least two spaces after the name. "  --listen HOST:PORT" has
        // 20 characters and gets 8 spaces; "  --max-large-opens-per-address N" has 33, so its help
        // begins on the next line. The same test keeps the subtraction from going below zero.
        name += name.size() + 2 > kNameColumn ? "\n" + std::string(kNameColumn, ' ')
                                              : std::string(kNameColumn - name.size(), ' ');
        std::string help(o.help);
        if (o.shownDefault)
            help += " (default " + o.shownDefault(defaults) + ")";
        text += name + wrapped(help, kNameColumn, kHelpWidth) + "\n";
    }
    // --config and --help are handled by parseDaemonArguments itself and have no rows, so they are
    // written out here, with spaces that must match kNameColumn.
    text += R"(  --config FILE             read name=value lines with the names above (without --); flags win
  --help                    show this text

A PostgreSQL password belongs in ~/.pgpass or a --config file readable by faxdbd only, not on the
command line, where every user of the machine can read it.

On start faxdbd prints "faxdbd listening on HOST:PORT"; SIGTERM or SIGINT stops it after the
requests under way have been answered.
)";
    return text;
}

// Stops at the first key file that its group or other users may read, by throwing an error that
// names the flag and the file. It has to run after parsing, when the paths are known.
void refuseReadableKeyFiles(const DaemonConfig& config) {
    for (const auto& [flag, path] :
         {std::pair{"--tls-key", &config.net.tlsKey}, std::pair{"--ticket-key", &config.ticketKeyFile}}) {
        // An empty path means that the option was not given, so there is no file to look at.
        if (path->empty())
            continue;
        // stat follows symbolic links, so the mode tested is that of the key file itself and not
        // that of a link to it.
        struct stat status {};
        if (::stat(path->c_str(), &status) != 0)
            continue; // reading it says why
        // Either bit is enough: mode 0600 passes, while 0640 (group) and 0604 (others) are
        // refused.
        if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0)
            throw std::runtime_error(std::string("the key file ") + *path + " of " + flag +
                                     " can be read by other users of this machine; make it readable by faxdbd only "
                                     "(chmod 600 " +
                                     *path + ") and start again");
    }
}

} // namespace server
