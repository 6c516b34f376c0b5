// The stand-in gateway library itself, loaded as the program loads it, with a temporary
// msggate.ini (through MSGGATE_INI) and a temporary outbox.

#include "gateway/GatewayClient.h"
#include "gateway/GatewayLibrary.h"
#include "tests/document/FaxDocuments.h"

#include <QImage>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char* const Host = "fax.tavrel.local";

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, closed and flushed at the end of the statement, so a bind or submit
// on the next line reads the complete file.
void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Lives outside the fixture because the callback is a plain function. It is atomic because the
// concurrent test submits from several threads at once.
std::atomic<int> notifications{0};
// Registered by bind. It ignores its arguments, so the tests can check how often the library calls
// back but not what it passes.
int32_t X_MSGGATE_CALL countingNotify(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    ++notifications;
    return 1;
}

// A private folder with msggate.ini made from the shipped demo settings plus a second,
// post-paid account, an outbox, and sample files. Fax pages are off here: these files are judged
// by their first bytes only (MsgGateFaxPages renders real ones).
class MsgGate : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, which is why it is given the string's
        // own writable buffer. The result is a new folder for each test.
        std::string templ = (fs::temp_directory_path() / "msggate-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        m_dir = templ;
        m_outbox = m_dir / "outbox";

        // The demo settings are edited by exact text: the commented outbox line must be present,
        // or SetUp fails at once instead of leaving the jobs to go to some other outbox. The
        // replacement holds two settings, so fax_pages lands in the same section as outbox.
        std::string ini = readFile(MSGGATE_DEMO_INI);
        const std::string commented = "# outbox = /var/spool/faxclient/outbox";
        ASSERT_NE(ini.find(commented), std::string::npos);
        ini.replace(ini.find(commented), commented.size(), "outbox = " + m_outbox.string() + "\nfax_pages = no");
        // libsodium returns 0 on the first initialisation, 1 when it was already done and -1 on
        // failure. SetUp runs once per test, so 1 is normal in a shared process and just a
        // negative result counts as an error.
        ASSERT_EQ(sodium_init() < 0, false);
        char hash[crypto_pwhash_STRBYTES];
        // The 5 is the length of "later" without its terminator. The minimum limits keep hashing
        // quick, since it is repeated for each test. The result is a printable, terminated string,
        // so it can go into the settings as text.
        ASSERT_EQ(crypto_pwhash_str(hash, "later", 5, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN), 0);
        // Appending at the end starts a new section whatever the demo file ends with; the leading
        // newline covers a last line that has no line break.
        ini += "\n[account postpaid]\npassword_hash = " + std::string(hash) + "\nprepaid = no\n";
        writeFile(m_dir / "msggate.ini", ini);
        setenv("MSGGATE_INI", (m_dir / "msggate.ini").c_str(), 1);

        // The length must be given because the literal contains zero bytes: read as a C string it
        // would end after three characters, "BM" and the byte 0x36.
        writeFile(m_dir / "page.bmp", std::string("BM\x36\x00\x00\x00", 6) + "pixels");
        writeFile(m_dir / "page.jpg", "\xFF\xD8\xFF\xE0 jpeg");
        writeFile(m_dir / "page.gif", "GIF89a gif");
        writeFile(m_dir / "notes.txt", "plain text");
        // The counter outlives the fixture, so without this reset a test would also see the calls
        // made in earlier ones.
        notifications = 0;
    }
    // The variable is dropped together with the folder, so no later test in this process inherits
    // a path that no longer exists.
    void TearDown() override {
        unsetenv("MSGGATE_INI");
        fs::remove_all(m_dir);
    }

    // Returns the library's own result, 1 for a bind and 0 for a refusal. The out value is needed
    // for the call but not checked.
    int32_t bind(const char* account, const char* password, const char* host = Host) {
        int32_t out = 0;
        return fn_x_bind(1, account, password, host, 1, &countingNotify, 0, 0, &out);
    }
    // Binds the demo account and returns the session code user info hands out.
    std::string bindDemo() {
        // EXPECT is used because the ASSERT macros return without a value, which a function
        // returning a string cannot do. After a failed bind the helper therefore carries on, and
        // the failure is still recorded.
        EXPECT_EQ(bind("tavrel_fax", "demo-fax-2008"), 1);
        char b[4][GatewayBufferSize];
        int32_t error = -1;
        // "0303" is the code to present before user info has been called. The first buffer
        // receives the code that later calls must use.
        EXPECT_EQ(fn_x_user_info("tavrel_fax", Host, "0303", "127.0.0.1", b[0], b[1], b[2], b[3], &error), 1);
        EXPECT_EQ(error, 0);
        return b[0];
    }
    // A count of -1 means "work it out from the list". Passing 0 or more sends that number as it
    // is, which lets the refusal cases send a count that contradicts the list.
    int32_t submit(const std::string& code, const std::string& recipients, const std::string& files,
                   int32_t recipientCount = -1, int32_t fileCount = -1) {
        // Counts semicolons, taking a non-empty list without one as a single entry: "a;b;" gives
        // 2, "a" gives 1 and "" gives 0. A list of several entries must therefore end with a
        // semicolon, as "a;b" would give 1.
        const auto count = [](const std::string& l) {
            const auto n = static_cast<int32_t>(std::count(l.begin(), l.end(), ';'));
            return n == 0 && !l.empty() ? 1 : n;
        };
        return fn_x_submit_2(5, 2, 1, "tavrel_fax", Host, code.c_str(), "127.0.0.1", 1, "hong", "0", "", 0,
                             recipientCount < 0 ? count(recipients) : recipientCount, recipients.c_str(), "", "",
                             fileCount < 0 ? count(files) : fileCount, files.c_str());
    }
    // A missing outbox reads as empty, so a refused job may or may not have created the folder.
    // Names beginning with a dot are listed too, so half-written leftovers would be noticed. The
    // order of the entries is unspecified.
    std::vector<fs::path> outboxEntries() const {
        std::vector<fs::path> entries;
        if (fs::exists(m_outbox)) {
            for (const auto& e : fs::directory_iterator(m_outbox)) {
                entries.push_back(e.path());
            }
        }
        return entries;
    }

    fs::path m_dir;
    fs::path m_outbox;
};

TEST_F(MsgGate, BindNeedsAConfiguredAccountItsPasswordAndTheHost) {
    struct Case {
        const char* account;
        const char* password;
        const char* host;
        int32_t expected;
    };
    // Two rows succeed; each of the others changes one thing in the demo account's valid row. The
    // last one shows that account names are case-sensitive.
    const Case cases[] = {
        {"tavrel_fax", "demo-fax-2008", Host, 1}, {"postpaid", "later", Host, 1},
        {"tavrel_fax", "wrong", Host, 0},         {"tavrel_fax", "", Host, 0},
        {"nobody", "demo-fax-2008", Host, 0},     {"tavrel_fax", "demo-fax-2008", "other.host", 0},
        {"TAVREL_FAX", "demo-fax-2008", Host, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.account) + " at " + c.host);
        EXPECT_EQ(bind(c.account, c.password, c.host), c.expected);
    }
}

TEST_F(MsgGate, BindFailsWithoutItsSettingsFile) {
    // Replaces the path set by SetUp; TearDown unsets the variable whichever value it holds.
    setenv("MSGGATE_INI", (m_dir / "missing.ini").c_str(), 1);
    EXPECT_EQ(bind("tavrel_fax", "demo-fax-2008"), 0);
}

TEST_F(MsgGate, BindFailsOnAFaultySettingsFile) {
    // Takes everything from the first account section to the end of the file, so the postpaid
    // section that SetUp appended comes along too.
    const std::string demoAccount =
        readFile(m_dir / "msggate.ini").substr(readFile(m_dir / "msggate.ini").find("[account"));
    // Each row holds the fault it names. In the "prepaid = maybe" row the extra line falls into
    // the last section, postpaid, while the bind is for tavrel_fax: a fault in one account's
    // section must stop the binds of the others as well.
    const std::pair<const char*, std::string> cases[] = {
        {"no host", "[gateway]\noutbox = out\n" + demoAccount},
        {"unknown setting", "[gateway]\nhost = fax.tavrel.local\nport = 1\n" + demoAccount},
        {"comment after a value", "[gateway]\nhost = fax.tavrel.local # ours\n" + demoAccount},
        {"account without hash", "[gateway]\nhost = fax.tavrel.local\n[account tavrel_fax]\nprepaid = yes\n"},
        {"prepaid neither yes nor no", "[gateway]\nhost = fax.tavrel.local\n" + demoAccount + "prepaid = maybe\n"},
        {"unknown section", "[gateway]\nhost = fax.tavrel.local\n[extra]\n" + demoAccount},
        {"fax_pages neither yes nor no", "[gateway]\nhost = fax.tavrel.local\nfax_pages = maybe\n" + demoAccount},
        {"render time limit 0", "[gateway]\nhost = fax.tavrel.local\nrender_time_limit = 0\n" + demoAccount},
        {"render time limit not a number",
         "[gateway]\nhost = fax.tavrel.local\nrender_time_limit = 1m\n" + demoAccount},
    };
    for (const auto& [why, ini] : cases) {
        SCOPED_TRACE(why);
        // The same path is rewritten for each row, so the loop relies on bind reading the settings
        // again every time.
        writeFile(m_dir / "msggate.ini", ini);
        EXPECT_EQ(bind("tavrel_fax", "demo-fax-2008"), 0);
    }
}

TEST_F(MsgGate, UserInfoHandsOutASessionCodeThatReplacesTheFirstOne) {
    const std::string code = bindDemo();
    EXPECT_FALSE(code.empty());
    EXPECT_NE(code, "0303");
    // Strictly less, because the terminator needs a place in the buffer too.
    EXPECT_LT(code.size(), static_cast<size_t>(GatewayBufferSize));

    int32_t v[11];
    int32_t error = -1;
    // Captures v and error by reference, so the checks after a call see the values of the latest
    // call.
    const auto money = [&](const char* account, const char* session) {
        return fn_x_money_status(account, Host, session, "127.0.0.1", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                                 &v[7], &v[8], &v[9], &v[10], &error);
    };
    // bindDemo has already fetched a new code, so the first one must now be refused.
    EXPECT_EQ(money("tavrel_fax", "0303"), 0);
    ASSERT_EQ(money("tavrel_fax", code.c_str()), 1);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(v[0], 2);
    // The second value tells the two accounts apart: 23 for the demo account, 24 below for the one
    // set to "prepaid = no".
    EXPECT_EQ(v[1], 23);

    ASSERT_EQ(bind("postpaid", "later"), 1);
    // User info was not called for this account, so its first code has not been replaced and still
    // works.
    ASSERT_EQ(money("postpaid", "0303"), 1);
    EXPECT_EQ(v[1], 24);
}

TEST_F(MsgGate, UnboundAccountGetsNoUserInfo) {
    char b[4][GatewayBufferSize];
    int32_t error = 0;
    // No other test here binds this name, so a bind left over from one of them cannot make the
    // call succeed.
    EXPECT_EQ(fn_x_user_info("never_bound", Host, "0303", "127.0.0.1", b[0], b[1], b[2], b[3], &error), 0);
}

TEST_F(MsgGate, AcceptedJobLandsWholeInTheOutboxAndNotifiesOnce) {
    const std::string code = bindDemo();
    // The closing semicolon makes submit count two files.
    const std::string files = (m_dir / "page.bmp").string() + ";" + (m_dir / "page.gif").string() + ";";
    ASSERT_EQ(submit(code, "hong:0212345678", files), 1);
    // One call for the job as a whole, not one for each of its files.
    EXPECT_EQ(notifications, 1);

    const auto entries = outboxEntries();
    ASSERT_EQ(entries.size(), 1u);
    const fs::path job = entries[0];
    EXPECT_NE(job.filename().string()[0], '.');
    // Stored names carry the file's place in the list as a two-digit prefix, so two files of the
    // same name from different folders would not collide.
    EXPECT_EQ(readFile(job / "01-page.bmp"), readFile(m_dir / "page.bmp"));
    EXPECT_EQ(readFile(job / "02-page.gif"), readFile(m_dir / "page.gif"));

    std::string meta = readFile(job / "job.txt");
    const auto received = meta.find("received=");
    ASSERT_NE(received, std::string::npos);
    // The time of receipt differs from run to run, so its line is cut out before the exact
    // comparison. The + 1 takes the line break along: for "received=X" the break is 10 characters
    // after the start, and 11 are erased.
    meta.erase(received, meta.find('\n', received) - received + 1);
    EXPECT_EQ(meta, "format=msggate-job 1\naccount=tavrel_fax\nthird=hong\nfourth=0\nrecipient=hong:0212345678\n"
                    "file=01-page.bmp\nsource=" +
                        (m_dir / "page.bmp").string() + "\nfile=02-page.gif\nsource=" + (m_dir / "page.gif").string() +
                        "\n");
}

TEST_F(MsgGate, KoreanFileNamesArriveAsCodePage949AndAreStoredInUtf8) {
    const std::string code = bindDemo();
    const fs::path korean = m_dir / "팩스.jpg";
    fs::copy_file(m_dir / "page.jpg", korean);
    // The file on disk has a UTF-8 name while the path handed over is in code page 949, so the
    // library has to convert it before it can open the file at all.
    const std::string cp949Path = m_dir.string() + "/\xC6\xD1\xBD\xBA.jpg"; // "팩스" in code page 949
    ASSERT_EQ(submit(code, "hong:02", cp949Path), 1);
    const auto entries = outboxEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(fs::exists(entries[0] / "01-팩스.jpg"));
    EXPECT_NE(readFile(entries[0] / "job.txt").find("source=" + korean.string() + "\n"), std::string::npos);
}

TEST_F(MsgGate, RefusedJobsLeaveNothingInTheOutbox) {
    const std::string code = bindDemo();
    const std::string bmp = (m_dir / "page.bmp").string();
    struct Case {
        const char* why;
        std::string session;
        std::string recipients;
        std::string files;
        int32_t recipientCount;
        int32_t fileCount;
    };
    // A count of -1 leaves submit to derive it, so each other row fails for its text, session or
    // file alone. The row with one good and one bad file shows that a job is refused as a whole. A
    // line break would matter in job.txt, which keeps one field per line.
    const Case cases[] = {
        {"missing file", code, "hong:02", (m_dir / "gone.bmp").string(), -1, -1},
        {"a folder, not a file", code, "hong:02", m_dir.string(), -1, -1},
        {"not an image", code, "hong:02", (m_dir / "notes.txt").string(), -1, -1},
        {"one bad file of two", code, "hong:02", bmp + ";" + (m_dir / "notes.txt").string() + ";", -1, -1},
        {"recipient count differs", code, "hong:02", bmp, 2, -1},
        {"file count differs", code, "hong:02", bmp, -1, 0},
        {"no recipient", code, "", bmp, -1, -1},
        {"no file", code, "hong:02", "", -1, -1},
        {"stale session code", "0303", "hong:02", bmp, -1, -1},
        {"not code page 949", code, "hong:02", bmp + "\xFF", -1, -1},
        {"line break in a text", code, "hong:02\nx", bmp, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(submit(c.session, c.recipients, c.files, c.recipientCount, c.fileCount), 0);
    }
    // Checked once after all rows, as nothing may have been left by any of them, hidden entries
    // included.
    EXPECT_TRUE(outboxEntries().empty());
    EXPECT_EQ(notifications, 0);
}

TEST_F(MsgGate, ConcurrentSubmitsEachProduceAWholeJob) {
    const std::string code = bindDemo();
    const std::string bmp = (m_dir / "page.bmp").string();
    constexpr int threads = 6;
    constexpr int jobsEach = 5;
    std::atomic<int> accepted{0};
    {
        // The jthread destructors join at the end of this block, so the counts and the outbox are
        // read after every worker has finished.
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            // t is copied because the loop changes it while the thread runs. The references stay
            // valid, as the workers are joined before those variables go away.
            workers.emplace_back([&, t] {
                for (int j = 0; j < jobsEach; ++j) {
                    // Gives each job a text of its own, such as "t3:4" for the fifth job of the
                    // fourth thread.
                    const std::string recipient =
                        std::string("t").append(std::to_string(t)).append(":").append(std::to_string(j));
                    // submit returns 1 for an accepted job, so the sum reaches 6 * 5 = 30 when
                    // none is refused.
                    accepted += submit(code, recipient, bmp);
                }
            });
        }
    }
    EXPECT_EQ(accepted, threads * jobsEach);
    EXPECT_EQ(notifications, threads * jobsEach);
    std::set<std::string> recipients;
    const auto entries = outboxEntries();
    ASSERT_EQ(entries.size(), static_cast<size_t>(threads * jobsEach));
    for (const auto& job : entries) {
        EXPECT_NE(job.filename().string()[0], '.') << job;
        EXPECT_EQ(readFile(job / "01-page.bmp"), readFile(bmp)) << job;
        const std::string meta = readFile(job / "job.txt");
        const auto at = meta.find("recipient=");
        ASSERT_NE(at, std::string::npos) << job;
        recipients.insert(meta.substr(at, meta.find('\n', at) - at));
    }
    // 30 different recipient lines in 30 folders mean that no job overwrote another or took over
    // its ticket.
    EXPECT_EQ(recipients.size(), static_cast<size_t>(threads * jobsEach));
}

// With fax_pages = yes every job carries its pages in fax.tiff, made by faxrender (beside the
// library unless the settings name another renderer); a job whose pages cannot be made is refused.
class MsgGateFaxPages : public MsgGate {
protected:
    // The base SetUp must come first, since it makes the folder and the outbox path that
    // useSettings writes into the new file.
    void SetUp() override {
        MsgGate::SetUp();
        useSettings("fax_pages = yes\n");
    }
    // Starts from the demo file each time, so settings from an earlier call do not pile up. The
    // postpaid account is not carried over. The lines must end with a line break; an empty string
    // leaves the library's defaults in force.
    void useSettings(const std::string& lines) {
        std::string ini = readFile(MSGGATE_DEMO_INI);
        const std::string commented = "# outbox = /var/spool/faxclient/outbox";
        ini.replace(ini.find(commented), commented.size(), "outbox = " + m_outbox.string() + "\n" + lines);
        writeFile(m_dir / "msggate.ini", ini);
    }
    std::string path(const char* name) const { return (m_dir / name).string(); }
};

TEST_F(MsgGateFaxPages, EveryFileOfAnAcceptedJobBecomesPagesOfOneFaxFile) {
    // Two PDF pages and one picture make the three fax pages expected below.
    doctest::writePdf(QString::fromStdString(path("two.pdf")), doctest::a4TextPage(1) + doctest::a4TextPage(2));
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::black);
    ASSERT_TRUE(picture.save(QString::fromStdString(path("real.bmp"))));
    const std::string code = bindDemo();
    ASSERT_EQ(submit(code, "hong:02", path("two.pdf") + ";" + path("real.bmp") + ";"), 1);
    EXPECT_EQ(notifications, 1);

    const auto entries = outboxEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(readFile(entries[0] / "job.txt").find("\nfax=fax.tiff\n"), std::string::npos);
    EXPECT_EQ(readFile(entries[0] / "01-two.pdf"), readFile(m_dir / "two.pdf"));
    const auto pages = doctest::readFaxPages(QString::fromStdString((entries[0] / "fax.tiff").string()));
    ASSERT_EQ(pages.size(), 3u);
    for (const QImage& page : pages) {
        EXPECT_EQ(page.width(), 1728);
    }
    // 864 is the middle of a 1728-column page, so the rectangle covers columns 764 to 963, where a
    // centred picture 200 wide would lie. A share of 1 over the full page height also means there
    // is no white below the picture. Index 2 shows that pages follow the order of the file list.
    EXPECT_EQ(doctest::blackShare(pages[2], QRect(864 - 100, 0, 200, pages[2].height())), 1) << "the black picture";
    const doctest::ToolRun info =
        doctest::runTool(QStringLiteral("tiffinfo"), {QString::fromStdString((entries[0] / "fax.tiff").string())});
    // tiffinfo prints a resolution line for each page, so the count shows that all three pages
    // carry it.
    EXPECT_EQ(QString::fromLatin1(info.out).count(QStringLiteral("Resolution: 204, 196 pixels/inch")), 3);
}

TEST_F(MsgGateFaxPages, AJobWhosePagesCannotBeMadeIsRefusedAndLeavesNothing) {
    const std::string bmp = path("page.bmp"); // starts like a BMP, holds no picture
    const struct {
        const char* why;
        std::string settings;
    } cases[] = {
        {"the renderer refuses the file", "fax_pages = yes\n"},
        {"fax pages by default, and the renderer refuses the file", ""},
        {"the renderer crashes", "fax_pages = yes\nrenderer = " CRASHING_RENDERER_PATH "\n"},
        {"the renderer hangs", "fax_pages = yes\nrender_time_limit = 1\nrenderer = " HANGING_RENDERER_PATH "\n"},
        {"no renderer there", "fax_pages = yes\nrenderer = no-such-faxrender\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The settings must be in place before bindDemo, since bind is what reads them.
        useSettings(c.settings);
        const std::string code = bindDemo();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(submit(code, "hong:02", bmp), 0);
        // The hanging renderer is given a limit of 1 second, so 30 leaves room for a slow machine
        // and still catches a submit that waits for it without end.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        EXPECT_TRUE(outboxEntries().empty());
        EXPECT_EQ(notifications, 0);
    }
    // With fax_pages = no the stand-in keeps the file as it came.
    useSettings("fax_pages = no\n");
    // Accepting the very same file shows that the refusals above came from making the pages, not
    // from the check of its first bytes.
    EXPECT_EQ(submit(bindDemo(), "hong:02", bmp), 1);
}

// The client module through the linked library, as the program runs it.
TEST_F(MsgGate, GatewayClientBindsAndSubmitsThroughTheLinkedLibrary) {
    // The function table and host name are set before the first client call, and the table is
    // emptied at the end because it outlives the test.
    setGatewayFunctions(linkedGatewayFunctions());
    setGatewayHostName(Host);
    EXPECT_FALSE(GatewayBind("tavrel_fax", "wrong"));
    ASSERT_TRUE(GatewayBind("tavrel_fax", "demo-fax-2008"));
    // The client has to keep the code that replaced the first one, or its submits would be refused
    // as stale.
    EXPECT_NE(gatewaySession().SessionCode, "0303");
    EXPECT_TRUE(GatewaySubmitFax("hong:0212345678", QString::fromStdString((m_dir / "page.bmp").string()), "hong", ""));
    EXPECT_FALSE(GatewaySubmitFax("hong:0212345678", QString::fromStdString((m_dir / "notes.txt").string()), "", ""));
    // The text file refused just before must not have added a second entry.
    ASSERT_EQ(outboxEntries().size(), 1u);
    EXPECT_NE(readFile(outboxEntries()[0] / "job.txt").find("fourth=0\n"), std::string::npos);
    setGatewayFunctions({});
}

} // namespace
