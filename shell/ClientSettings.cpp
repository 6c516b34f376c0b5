/*
 * Builds the client's settings by laying ini files over built-in defaults, and turns the result
 * into what the data server connection and the upgrade check need. load walks the folders' files
 * in order and gives each its own IniReader, which writes into the same ClientSettings, so a later
 * file replaces only the keys it sets to usable values. A rejected value is logged and leaves the
 * field as it was. connectionSettings and upgradeInfoUrl compute their results from the fields at
 * each call.
 */
#include "shell/ClientSettings.h"

#include "shell/ShellLog.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <limits>

namespace shell {

namespace {

class IniReader {
public:
    explicit IniReader(const QString& path)
        : m_settings(path, QSettings::IniFormat) {}

    // Every key this file sets, over what settings hold.
    void readInto(ClientSettings& settings) const;

    // An absent key leaves target alone, but a key present with nothing after the equals sign is a
    // valid value and sets an empty text.
    void read(const char* key, QString& target) const {
        const QVariant value = m_settings.value(QLatin1String(key));
        if (!value.isValid())
            return;
        // Unquoted commas make the ini reader split the value into a list, losing its blanks.
        if (value.typeId() == QMetaType::QStringList)
            return keepDefault(key, value, QStringLiteral("holds a comma; put the value in double quotes"), target);
        target = value.toString();
    }

    // A whole number within [low, high]; anything else keeps the default.
    template <typename T>
    void read(const char* key, T& target, qint64 low, qint64 high) const {
        const QVariant value = m_settings.value(QLatin1String(key));
        if (!value.isValid())
            return;
        bool ok = false;
        // A value with an unquoted comma, such as 1,5, arrives as a list, whose toString is empty,
        // so it fails here as not a number.
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        if (!ok || number < low || number > high)
            return keepDefault(key, value, QStringLiteral("is not a whole number from %1 to %2").arg(low).arg(high),
                               QString::number(target));
        // The cast loses nothing as long as the caller's bounds fit T: with 65535 as the upper
        // bound for a quint16, 70000 is refused above instead of wrapping to 4464.
        target = static_cast<T>(number);
    }

    // An absolute path; anything else keeps the default.
    void readAbsolutePath(const char* key, QString& target) const {
        // Starts as the present value, so when read finds no key or refuses a comma, the same path
        // is put back. An empty path is let through because it selects the queue's own root.
        QString path = target;
        read(key, path);
        if (path.isEmpty() || QDir::isAbsolutePath(path))
            target = path;
        else
            keepDefault(key, path, QStringLiteral("is not an absolute path"), target);
    }

    // One server or several, separated by commas (read as a list unless quoted); an entry that is
    // not usable keeps the default for the whole key.
    void readServerList(const char* key, QString& target) const {
        const QVariant value = m_settings.value(QLatin1String(key));
        if (!value.isValid())
            return;
        // A plain text becomes a list of one, so quoted and unquoted values take the same way: an
        // unquoted a:1, b:2 comes out as a:1,b:2.
        const QString text = value.toStringList().join(QLatin1Char(','));
        QString problem;
        // Only checks the text, so the built-in port will do for entries without one. The parsed
        // list is dropped; connectionSettings parses again with the port that all files together
        // have set.
        if (!remotequery::parseServerList(text, remotequery::ConnectionSettings{}.port, problem))
            return keepDefault(key, value, problem, target);
        target = text;
    }

    // on, off or auto; anything else keeps the default.
    void read(const char* key, remotequery::TlsMode& target) const {
        const QVariant value = m_settings.value(QLatin1String(key));
        if (!value.isValid())
            return;
        const QString word = value.toString().trimmed().toLower();
        if (word == QStringLiteral("on"))
            target = remotequery::TlsMode::On;
        else if (word == QStringLiteral("off"))
            target = remotequery::TlsMode::Off;
        else if (word == QStringLiteral("auto"))
            target = remotequery::TlsMode::Auto;
        else
            keepDefault(key, value, QStringLiteral("is not on, off or auto"), QStringLiteral("auto"));
    }

private:
    // Only logs; the callers leave target untouched. The value is joined with commas because a
    // list would otherwise print as nothing.
    void keepDefault(const char* key, const QVariant& value, const QString& reason, const QString& fallback) const {
        qCWarning(lcShell).noquote() << QStringLiteral("%1: %2 = \"%3\" %4; the default \"%5\" is used")
                                            .arg(m_settings.fileName(), QLatin1String(key),
                                                 value.toStringList().join(QLatin1Char(',')), reason, fallback);
    }

    QSettings m_settings;
};

} // namespace

QString applicationTitle() {
    return QStringLiteral("TVRL 팩스(Fax)전송 프로그램");
}

QString clientSettingsFileName() {
    return QStringLiteral("faxclient.ini");
}

remotequery::ConnectionSettings ClientSettings::connectionSettings() const {
    remotequery::ConnectionSettings connection;
    connection.address = dataServerHost;
    connection.port = dataServerPort;
    QString problem;
    // With a:5000,b and dataServerPort 6000, a and 5000 become address and port, and b with 6000
    // goes to moreServers. If the text does not parse, the host and port assigned above stay.
    if (auto servers = remotequery::parseServerList(dataServerHost, dataServerPort, problem)) {
        connection.address = servers->front().host;
        connection.port = servers->front().port;
        connection.moreServers.assign(servers->begin() + 1, servers->end());
    }
    connection.connectTimeout = std::chrono::milliseconds(connectTimeoutMs);
    connection.requestTimeout = std::chrono::milliseconds(requestTimeoutMs);
    connection.tls = dataServerTls;
    connection.certificatePin = dataServerCertificatePin;
    return connection;
}

QUrl ClientSettings::upgradeInfoUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setAuthority(upgradeHost); // a host name, optionally with ":PORT"
    // setPath takes the text as decoded, so a percent sign in the setting is a literal one. The
    // path must begin with a slash, or QUrl holds the address invalid.
    url.setPath(upgradePath);
    return url;
}

ClientSettings ClientSettings::load(const ClientFolders& folders) {
    ClientSettings s;
    // The order decides who wins: if the system file sets port 7000 and the user's file says
    // 80000, the second is refused and 7000 stays.
    for (const QString& file : folders.settingsFiles(clientSettingsFileName()))
        if (QFileInfo(file).isFile())
            IniReader(file).readInto(s);
    return s;
}

void IniReader::readInto(ClientSettings& s) const {
    const IniReader& ini = *this;
    // The time-outs are int fields, so a larger number must be refused before the cast. The lower
    // bound of 1 refuses zero and negative waits.
    constexpr qint64 maxMs = std::numeric_limits<int>::max();
    ini.readServerList("DataServer/Host", s.dataServerHost);
    ini.read("DataServer/Port", s.dataServerPort, 1, 65535);
    ini.read("DataServer/ConnectTimeoutMs", s.connectTimeoutMs, 1, maxMs);
    ini.read("DataServer/RequestTimeoutMs", s.requestTimeoutMs, 1, maxMs);
    ini.read("DataServer/Tls", s.dataServerTls);
    ini.read("DataServer/CertificatePin", s.dataServerCertificatePin);
    ini.read("Gateway/Host", s.gatewayHost);
    ini.read("Upgrade/Host", s.upgradeHost);
    ini.read("Upgrade/Path", s.upgradePath);
    ini.read("Upgrade/Version", s.programVersion);
    ini.read("Support/Phone", s.supportPhone);
    ini.read("Format/ShortDate", s.shortDateFormat);
    ini.read("Company/Name", s.companyName);
    ini.read("Company/Web", s.companyWeb);
    ini.read("Company/BankName", s.bankName);
    ini.read("Company/BankAccount", s.bankAccount);
    ini.read("Company/BankHolder", s.bankHolder);
    ini.readAbsolutePath("Printer/SpoolRoot", s.printSpoolRoot);
}

} // namespace shell
