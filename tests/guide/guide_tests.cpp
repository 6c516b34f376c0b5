// The operator guide, followed word for word: every shell block runs, in order, on a scratch
// machine made of folders, with the built programs, a free port and a private PostgreSQL.

#include "tests/guide/GuideBlocks.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/TestDatabases.h"

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using guidetest::Block;
using guidetest::readGuide;
using guidetest::substitute;

// One Markdown text with what readGuide and runsInShell should make of it; indentedCode holds line
// numbers counted from 1.
struct ReadCase {
    const char* name;
    const char* markdown;
    std::vector<std::string> runs; // texts of the blocks that run
    std::vector<int> indentedCode;
};

TEST(GuideBlocks, FencedShellBlocksRunAndTheRestIsShownOnly) {
    const ReadCase cases[] = {
        {"sh and bash run, other languages not",
         "```sh\na\n```\n```bash\nb\n```\n```ini\n[x]\n```\n",
         {"a\n", "b\n"},
         {}},
        {"illustrative is shown only", "```sh illustrative\nsystemctl start x\n```\n```sh\nc\n```\n", {"c\n"}, {}},
        {"a fence in a list loses its indentation",
         "1. step\n\n   ```sh\n   d \\\n       e\n   ```\n",
         {"d \\\n    e\n"},
         {}},
        {"indented code escapes the test", "text\n\n    faxdb init\n", {}, {3}},
        {"a list item's next paragraph is no code", "- item\n\n  more of it\n", {}, {}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto guide = readGuide(c.markdown);
        std::vector<std::string> runs;
        // The filter is applied here and not in readGuide, which returns the blocks that are only
        // shown as well.
        for (const Block& b : guide.blocks)
            if (guidetest::runsInShell(b))
                runs.push_back(b.text);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(guide.indentedCode, c.indentedCode);
    }
}

TEST(GuideBlocks, PathsAreReplacedWhereAPathStartsAndOnlyOnce) {
    // The replacements contain "/etc/" and "/srv/" themselves, so a second pass over the result
    // would meet them again.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"fax.example.com:3351", "127.0.0.1:9"}, {":3351", ":9"}, {"/etc/", "/s/etc/"}, {"/srv/", "/s/srv/"}};
    // A colon, a space and a quote may stand before a path, so those three places change; after
    // the letter x or a tilde the text stays as it is.
    EXPECT_EQ(substitute("sqlite:/etc/a /srv/b x/etc/c ~/etc/d \"/etc/e\"", table),
              "sqlite:/s/etc/a /s/srv/b x/etc/c ~/etc/d \"/s/etc/e\"");
    // The host with its port is replaced as a whole, and a port after another host by the shorter
    // pair. The bare host name in the certificate subject matches neither and stays.
    EXPECT_EQ(substitute("fax.example.com:3351 0.0.0.0:3351 /CN=fax.example.com", table),
              "127.0.0.1:9 0.0.0.0:9 /CN=fax.example.com");
}

// Binds to port 0, which lets the system pick a free port, and reads the choice back with
// getsockname. The socket is closed again, so the number is only found and not held.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    // The port is stored in network byte order and has to be turned round before it is used as a
    // number.
    return ntohs(addr.sin_port);
}

std::string readFile(const std::filesystem::path& path) {
    return testsupport::readWholeFile(path);
}

// What a fresh Debian 12 with the programs installed has, made in the scratch folder S, and the
// stand-ins for what a test cannot do to the machine: switch users (sudo runs the command as it
// is; the private PostgreSQL takes PGUSER), own files as the faxdbd system user, and run faxdbd
// in a terminal of its own (here in the background, until the next one or the end).
constexpr const char* kMachine = R"script(set -euo pipefail
export HOME="$S/home" GNUPGHOME="$S/home/.gnupg" APT_CONFIG="$S/apt.conf" LC_ALL=C.UTF-8
export PGHOST=127.0.0.1 PGUSER=postgres
mkdir -p "$HOME" "$GNUPGHOME" "$S/usr/lib/faxclient" "$S/var/lib/faxdbd" "$S/var/lib/dpkg" \
    "$S/etc/apt/sources.list.d" "$S/etc/apt/apt.conf.d" "$S/etc/apt/preferences.d" \
    "$S/var/lib/apt/lists/partial" "$S/var/cache/apt/archives/partial" "$S/work/build" "$S/work/build-package"
chmod 0700 "$GNUPGHOME"
# A key without a passphrase, asked for by nobody.
printf 'batch\npinentry-mode loopback\npassphrase\n' > "$GNUPGHOME/gpg.conf"
echo allow-loopback-pinentry > "$GNUPGHOME/gpg-agent.conf"
# apt of this machine only: its folders, no installed packages.
touch "$S/var/lib/dpkg/status"
printf 'Dir "%s/";\nDir::State::status "%s/var/lib/dpkg/status";\n' "$S" "$S" > "$APT_CONFIG"
if [ "$(id -u)" = 0 ]; then echo 'APT::Sandbox::User "root";' >> "$APT_CONFIG"; fi
# The packages: the client's folder, the service's empty database, and what scripts/package.sh
# would have left in build-package/.
cp "$BIN/msggate.ini" "$BIN/msggate_passwd" "$S/usr/lib/faxclient/"
faxdb init --database "sqlite:$S/var/lib/faxdbd/faxdb.sqlite3" > /dev/null
for name in faxclient faxdbd; do
    mkdir -p "$S/pkg/$name/DEBIAN"
    printf 'Package: %s\nVersion: 208012502\nArchitecture: all\nMaintainer: Fax <fax@example.com>\nDescription: %s\n' \
        "$name" "$name" > "$S/pkg/$name/DEBIAN/control"
    dpkg-deb --root-owner-group -b "$S/pkg/$name" "$S/work/build-package/${name}_208012502_all.deb" > /dev/null
done
ln -s "$BIN" "$S/work/build/bin"
cd "$S/work"

sudo() { if [ "${1-}" = -u ]; then shift 2; fi; "$@"; }
chown() { [ "$1" = faxdbd: ] || return 1; shift; ls -- "$@" > /dev/null; }
FAXDBD_PID=
stop_faxdbd() { if [ -n "$FAXDBD_PID" ]; then kill "$FAXDBD_PID"; wait "$FAXDBD_PID" || true; FAXDBD_PID=; fi; }
faxdbd() {
    stop_faxdbd
    command faxdbd "$@" >> "$S/faxdbd.log" 2>&1 &
    FAXDBD_PID=$!
    for _ in $(seq 200); do
        if (exec 3<> "/dev/tcp/127.0.0.1/$PORT") 2> /dev/null; then return 0; fi
        kill -0 "$FAXDBD_PID" 2> /dev/null || { cat "$S/faxdbd.log" >&2; return 1; }
        sleep 0.05
    done
    echo "faxdbd did not listen on $PORT within 10 seconds" >&2
    return 1
}
trap 'stop_faxdbd; gpgconf --kill gpg-agent 2> /dev/null || true' EXIT
)script";

// Builds one shell script out of kMachine and the guide's blocks, runs it under a time limit, and
// then looks at the files it left in the scratch folder.
TEST(OperatorGuide, EveryShellBlockRunsInOrderOnAScratchMachine) {
    const testsupport::TempFolder folder;
    const std::string s = folder.path().string();
    // The same number goes into the replaced addresses and into PORT, where the script's faxdbd
    // function waits for the server to listen.
    const int port = freePort();
    auto& postgres = testsupport::PostgresServer::shared();
    // Used for the database host with and without a port: "@db.example.com/" also gets the private
    // server's port, since that server does not listen on the usual one.
    const std::string pg = std::string("127.0.0.1:").append(std::to_string(postgres.port()));

    // The guide's machines, names and port, as this test has them.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"fax.example.com:3351", std::string("127.0.0.1:").append(std::to_string(port))},
        {":3351", std::string(":").append(std::to_string(port))},
        {"db.example.com:5432", pg},
        {"@db.example.com/", "@" + pg + "/"},
        {"https://apt.example.com/faxservice", "file://" + s + "/srv/apt"},
        {"/etc/", s + "/etc/"},
        {"/var/", s + "/var/"},
        {"/srv/", s + "/srv/"},
        {"/usr/lib/faxclient/", s + "/usr/lib/faxclient/"},
        {"/usr/share/keyrings/", s + "/usr/share/keyrings/"},
    };
    // The guide is read before anything runs, and an indented command is reported as a failure of
    // its own, because it would never get into the script.
    const auto guide = readGuide(readFile(GUIDE_FILE));
    EXPECT_EQ(guide.indentedCode, std::vector<int>{}) << "lines of " GUIDE_FILE " in indented code: fence them";

    // The variables come before kMachine, which uses them under "set -u" and would stop at an
    // unset one. BIN is put at the front of PATH so that the freshly built programs are found
    // first.
    std::string script = "S='" + s + "' BIN='" + BUILT_PROGRAMS + "' PORT=" + std::to_string(port) +
                         " PGPORT=" + std::to_string(postgres.port()) +
                         "\nexport S BIN PORT PGPORT\nexport PATH=\"$BIN:$PATH\"\n" + kMachine;
    int run = 0;
    // All blocks go into one script and so into one shell: a variable or folder set in one block
    // still holds in the next, and "set -e" ends the run at the first command that fails.
    for (const Block& block : guide.blocks) {
        if (!guidetest::runsInShell(block))
            continue;
        ++run;
        // The heading goes to the error output, which is the log; the last heading there names the
        // block that failed. The table is applied to the guide's text only, not to kMachine.
        script += std::string("\necho '### the block at line ").append(std::to_string(block.line)) + "' >&2\n" +
                  substitute(block.text, table);
    }
    // A guide in which no shell block was recognised would otherwise pass without testing
    // anything.
    EXPECT_GT(run, 0);
    std::ofstream(folder.path() / "guide.sh") << script;

    const auto log = folder.path() / "guide.log";
    // Its own process group, so that a run cut off at the limit takes its faxdbd along.
    const pid_t pid = testsupport::spawnChild({"setsid", "bash", (folder.path() / "guide.sh").string()},
                                              {.stderrFile = log, .stdoutFile = {}, .stdoutFd = -1, .workDir = {}});
    // A result of -1 is taken as still running after 200 seconds. The negative process number in
    // the kill then reaches the whole group, including a faxdbd in the background.
    int code = testsupport::waitForChild(pid, std::chrono::seconds(200));
    if (code == -1) {
        ::kill(-pid, SIGKILL);
        // The killed script still has to be waited for, so that it does not stay behind as a
        // zombie.
        code = testsupport::waitOrKill(pid, std::chrono::seconds(10));
    }
    // Stops here on a failure, since the files checked below would then be missing or half done.
    // The message carries the log, as the folder is a temporary one.
    ASSERT_EQ(code, 0) << "the guide's commands, as run: " << (folder.path() / "guide.sh") << "\n" << readFile(log);

    // What the commands were for, seen from outside.
    const std::string csv = readFile(folder.path() / "work/revenue.csv");
    // Only the heading line and its CR LF ending are fixed; the figures below it are not compared.
    EXPECT_TRUE(csv.starts_with("DAY,FAXES,CHARGES,DEPOSITS\r\n")) << csv;
    const std::string msggate = readFile(folder.path() / "usr/lib/faxclient/msggate.ini");
    // Shows that the account was written with an Argon2id hash in place of the password's text.
    EXPECT_NE(msggate.find("[account fax_operator]\npassword_hash = $argon2id$"), std::string::npos) << msggate;
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "srv/www/current/faxclient_AU.inf"));
    // apt names its copy of a repository's signed index after the address, ending in "_InRelease".
    // The address depends on the scratch folder, so only the ending is looked for.
    bool verifiedIndex = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "var/lib/apt/lists"))
        verifiedIndex = verifiedIndex || entry.path().filename().string().ends_with("_InRelease");
    EXPECT_TRUE(verifiedIndex) << "apt-get update kept the repository's signed index";
}

} // namespace
