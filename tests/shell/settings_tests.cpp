/*
 * Loads faxclient.ini texts from temporary folders and compares the resulting ClientSettings, or
 * the connection settings made from them, with expected values. Most tests write one file with
 * writeIni and read it through loadFrom; the spool test uses separate folders to see one layer win
 * over another. A value that can't be used must leave its key as it was, without spoiling the
 * others. The host list tests follow one key further, to the ordered servers, and the last one
 * collects the logged warnings in a global list that it empties before every load.
 */
#include "platform/remotequery/ConnectionSettings.h"
#include "shell/ClientSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using shell::ClientSettings;

// The settings of a program folder dir, with its user's and the system's folders inside it.
ClientSettings loadFrom(const QTemporaryDir& dir) {
    // The tests using this never make the two inner folders, so a value can come only from the
    // file in dir itself or from the defaults.
    return ClientSettings::load(shell::ClientFolders(dir.path(), dir.filePath("user"), dir.filePath("system")));
}

// The folder is a parameter, so the same helper can fill the program's, the user's or the system's
// folder. A failed ASSERT leaves only this helper, not the test.
void writeIni(const QTemporaryDir& dir, const QByteArray& text) {
    QFile file(dir.filePath(shell::clientSettingsFileName()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
}

TEST(ClientSettings, DefaultsWithoutAnIniFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ClientSettings s = loadFrom(dir);
    EXPECT_EQ(s.dataServerHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.dataServerPort, 3351);
    EXPECT_EQ(s.connectTimeoutMs, 10000);
    EXPECT_EQ(s.requestTimeoutMs, 30000);
    EXPECT_EQ(s.gatewayHost, QStringLiteral("fax.tavrel.local"));
    // Host and path are separate keys, joined here to one http address; the next test replaces
    // both parts.
    EXPECT_EQ(s.upgradeInfoUrl().toString(),
              QStringLiteral("http://update.tavrel.local/qv_SMS/FAX_Client/faxclient_AU.inf"));
    EXPECT_EQ(s.programVersion, QStringLiteral("208012501"));
    EXPECT_EQ(s.shortDateFormat, QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(s.printSpoolRoot, QString()) << "the fax queue's own root";
    EXPECT_FALSE(QFile::exists(dir.filePath(shell::clientSettingsFileName()))) << "reading creates no file";
    EXPECT_EQ(shell::applicationTitle(), QStringLiteral("TVRL 팩스(Fax)전송 프로그램"));
}

TEST(ClientSettings, IniFileOverridesEveryKey) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The bank name is quoted so that its comma stays part of the text; the blank in the spool
    // folder needs no quotes. The company name is written as UTF-8 bytes and must come back as the
    // Korean text compared below.
    writeIni(dir, "[DataServer]\n"
                  "Host=db.example.org\nPort=4000\nConnectTimeoutMs=500\nRequestTimeoutMs=900\n"
                  "Tls=off\nCertificatePin=ab:CD\n"
                  "[Gateway]\nHost=gw.example.org\n"
                  "[Upgrade]\nHost=up.example.org\nPath=/u/info.inf\nVersion=300000000\n"
                  "[Support]\nPhone=02-000-1111\n"
                  "[Format]\nShortDate=dd.MM.yyyy\n"
                  "[Company]\nName=\xED\x83\x80\xEB\xB8\x8C\xEB\xA0\x88\nWeb=www.example.org\n"
                  "BankName=\"Bank, Main Branch\"\nBankAccount=123-456\nBankHolder=Kim\n"
                  "[Printer]\nSpoolRoot=/srv/fax spool\n");
    const ClientSettings s = loadFrom(dir);
    EXPECT_EQ(s.dataServerHost, QStringLiteral("db.example.org"));
    EXPECT_EQ(s.dataServerPort, 4000);
    EXPECT_EQ(s.connectTimeoutMs, 500);
    EXPECT_EQ(s.requestTimeoutMs, 900);
    EXPECT_EQ(s.gatewayHost, QStringLiteral("gw.example.org"));
    EXPECT_EQ(s.upgradeInfoUrl().toString(), QStringLiteral("http://up.example.org/u/info.inf"));
    EXPECT_EQ(s.programVersion, QStringLiteral("300000000"));
    EXPECT_EQ(s.supportPhone, QStringLiteral("02-000-1111"));
    EXPECT_EQ(s.shortDateFormat, QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(s.companyName, QStringLiteral("타브레"));
    EXPECT_EQ(s.companyWeb, QStringLiteral("www.example.org"));
    EXPECT_EQ(s.bankName, QStringLiteral("Bank, Main Branch"));
    EXPECT_EQ(s.bankAccount, QStringLiteral("123-456"));
    EXPECT_EQ(s.bankHolder, QStringLiteral("Kim"));
    EXPECT_EQ(s.printSpoolRoot, QStringLiteral("/srv/fax spool"));

    // The second half checks the way onward: the same values must reach the connection, with the
    // whole numbers of the file turned into milliseconds.
    const remotequery::ConnectionSettings connection = s.connectionSettings();
    EXPECT_EQ(connection.address, QStringLiteral("db.example.org"));
    EXPECT_EQ(connection.port, 4000);
    EXPECT_EQ(connection.connectTimeout, std::chrono::milliseconds(500));
    EXPECT_EQ(connection.requestTimeout, std::chrono::milliseconds(900));
    EXPECT_EQ(connection.tls, remotequery::TlsMode::Off) << "plain TCP to a network host only when written";
    EXPECT_FALSE(connection.usesTls());
    // The pin is passed on as written, with its mixed case and its colon.
    EXPECT_EQ(connection.certificatePin, QStringLiteral("ab:CD"));
    // No key of the file sets the session name, so it must equal that of a default-constructed
    // object.
    EXPECT_EQ(connection.sessionName, remotequery::ConnectionSettings().sessionName);
}

TEST(ClientSettings, UnusableValuesKeepTheirDefaults) {
    // The rows stand just outside the limits or are malformed. A port must lie in 1 to 65535, so 0
    // and 65536 fail; a timeout must be a whole number above 0 that fits an int, so 0, 1.5 and
    // 2147483648 fail. One bad entry spoils a whole host list, and the spool root must be a single
    // absolute path.
    const struct {
        QByteArray ini;
    } cases[] = {
        {"[DataServer]\nPort=abc\nConnectTimeoutMs=-1\nRequestTimeoutMs=2147483648\n"},
        {"[DataServer]\nPort=0\nConnectTimeoutMs=0\nRequestTimeoutMs=\n"},
        {"[DataServer]\nPort=65536\nConnectTimeoutMs=1.5\nRequestTimeoutMs=10 s\n"},
        {"[DataServer]\nPort=1,2\nHost=a:99999, b\n"},
        {"[DataServer]\nHost=a,,b\n"},
        {"[DataServer]\nTls=no\n"},
        {"[Printer]\nSpoolRoot=spool/faxclient\n"},
        {"[Printer]\nSpoolRoot=/a, /b\n"},
    };
    for (const auto& c : cases) {
        // A new folder for each row, so no file of an earlier row can supply a value.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        writeIni(dir, c.ini);
        const ClientSettings s = loadFrom(dir);
        // All six fields are compared in every row, which also shows that a bad value in one key
        // leaves the keys not mentioned alone.
        EXPECT_EQ(s.dataServerPort, 3351) << c.ini.toStdString();
        EXPECT_EQ(s.connectTimeoutMs, 10000) << c.ini.toStdString();
        EXPECT_EQ(s.requestTimeoutMs, 30000) << c.ini.toStdString();
        EXPECT_EQ(s.dataServerHost, QStringLiteral("127.0.0.1")) << c.ini.toStdString();
        EXPECT_EQ(s.dataServerTls, remotequery::TlsMode::Auto) << c.ini.toStdString();
        EXPECT_EQ(s.printSpoolRoot, QString()) << c.ini.toStdString();
    }
}

// The operator's file moves the spool for every user (as cupsd's TVRLFAX_SPOOL_ROOT does for the
// backend); a more personal file moves it again or, empty, back to the queue's own.
TEST(ClientSettings, TheSpoolRootIsLayeredLikeEveryOtherKey) {
    // The last two rows differ in a small but important way: an empty SpoolRoot is a value and
    // replaces /srv/fax, while the relative "fax" is unusable and lets /srv/fax stand. An empty
    // file, as in the first row, sets no key at all.
    const struct {
        const char* name;
        QByteArray system;
        QByteArray user;
        QString root;
    } cases[] = {
        {"operator's only", "[Printer]\nSpoolRoot=/srv/fax\n", "", "/srv/fax"},
        {"user's over operator's", "[Printer]\nSpoolRoot=/srv/fax\n", "[Printer]\nSpoolRoot=/home/fax\n", "/home/fax"},
        {"user's empty", "[Printer]\nSpoolRoot=/srv/fax\n", "[Printer]\nSpoolRoot=\n", ""},
        {"user's unusable", "[Printer]\nSpoolRoot=/srv/fax\n", "[Printer]\nSpoolRoot=fax\n", "/srv/fax"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir program;
        QTemporaryDir user;
        QTemporaryDir system;
        ASSERT_TRUE(program.isValid() && user.isValid() && system.isValid());
        writeIni(system, c.system);
        writeIni(user, c.user);
        // The program folder holds no file here, so only the other two layers can decide.
        const ClientSettings s = ClientSettings::load(shell::ClientFolders(program.path(), user.path(), system.path()));
        EXPECT_EQ(s.printSpoolRoot, c.root);
    }
}

// Returns the list by value, so it doesn't depend on the temporary settings object the callers
// pass in.
std::vector<remotequery::ServerAddress> serversOf(const remotequery::ConnectionSettings& c) {
    return c.servers();
}

TEST(ClientSettings, AHostListNamesTheServersInTheOrderTriedWithDataServerPortWhereNoneIsWritten) {
    using remotequery::ServerAddress;
    // An entry without a port takes Port: in the first row db2 gets 5000 while db1 keeps its own
    // 4000, and where Port is missing too the default 3351 is used. An IPv6 address can carry a
    // port only in brackets; a bare ::1 is read as an address throughout.
    const struct {
        QByteArray ini;
        std::vector<ServerAddress> servers;
    } cases[] = {
        {"[DataServer]\nHost=db1:4000,db2\nPort=5000\n", {{"db1", 4000}, {"db2", 5000}}},
        {"[DataServer]\nHost=\"db1.example.org:4000, 10.0.0.5\"\n", {{"db1.example.org", 4000}, {"10.0.0.5", 3351}}},
        {"[DataServer]\nHost=[::1]:4000,::1,[fe80::2]\n", {{"::1", 4000}, {"::1", 3351}, {"fe80::2", 3351}}},
        {"[DataServer]\nHost=db.example.org\nPort=4000\n", {{"db.example.org", 4000}}},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        writeIni(dir, c.ini);
        const ClientSettings s = loadFrom(dir);
        EXPECT_EQ(serversOf(s.connectionSettings()), c.servers) << c.ini.toStdString();
    }
}

// Global because Qt's message handler is a plain function pointer and can carry no state of its
// own.
QStringList g_warnings;
// Messages of the other types are dropped while this handler is installed.
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg)
        g_warnings << text;
}

TEST(ClientSettings, AnUnusableEntryOfAHostListIsNamedInTheLogAndTheDefaultKept) {
    // Each list has a good first entry, and still the result must be the default server alone: a
    // list is taken whole or not at all. The texts in named tie the warning to the entry at fault.
    const struct {
        QByteArray ini;
        QString named;
    } cases[] = {
        {"[DataServer]\nHost=db1:4000,db2:70000\n", QStringLiteral("\"db2:70000\" has a port that is not")},
        {"[DataServer]\nHost=db1,:4000\n", QStringLiteral("\":4000\" names no host")},
        {"[DataServer]\nHost=db1,[::1\n", QStringLiteral("\"[::1\" is not [address]:port")},
        {"[DataServer]\nHost=\"db1, \"\n", QStringLiteral("has an empty entry")},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        writeIni(dir, c.ini);
        // The list outlives the row, so warnings of the row before would be counted again.
        g_warnings.clear();
        const QtMessageHandler before = qInstallMessageHandler(keepWarning);
        const ClientSettings s = loadFrom(dir);
        // Restored straight after the load and before the checks, as the ASSERT below may leave
        // the test and the handler would then stay installed for later ones.
        qInstallMessageHandler(before);
        EXPECT_EQ(serversOf(s.connectionSettings()), (std::vector<remotequery::ServerAddress>{{"127.0.0.1", 3351}}))
            << c.ini.toStdString();
        // Must hold before front() is used on the list. One bad entry gives exactly one warning.
        ASSERT_EQ(g_warnings.size(), 1) << c.ini.toStdString();
        EXPECT_TRUE(g_warnings.front().contains(QStringLiteral("DataServer/Host"))) << g_warnings.front().toStdString();
        EXPECT_TRUE(g_warnings.front().contains(c.named)) << g_warnings.front().toStdString();
    }
}

} // namespace
