/*
 * Builds a ClientSettings from the INI file in the program folder, laid over the defaults that a
 * fresh object carries. load() passes its fields one by one to a local reader, which writes a
 * field only when its key holds an acceptable value. A missing or partial file therefore leaves
 * defaults standing instead of failing, and a refused number shows up only in the log.
 */
#include "app/ClientSettings.h"

#include "app/AppLog.h"

#include <QDir>
#include <QSettings>
#include <limits>

namespace app {

namespace {

class IniReader {
public:
    explicit IniReader(const QString& path)
        : m_settings(path, QSettings::IniFormat) {}

    void read(const char* key, QString& target) const {
        // A key that is present but empty is still valid, so it replaces the default with an empty
        // text; only an absent key keeps it.
        const QVariant value = m_settings.value(QLatin1String(key));
        if (value.isValid())
            target = value.toString();
    }

    // A whole number within [low, high]; anything else keeps the default.
    template <typename T>
    void read(const char* key, T& target, qint64 low, qint64 high) const {
        const QVariant value = m_settings.value(QLatin1String(key));
        if (!value.isValid())
            return;
        bool ok = false;
        // Parsed in 64 bits so that the range check sees the real number: a port of 70000 is
        // refused here, where a 16-bit target would wrap it to 4464.
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        if (!ok || number < low || number > high) {
            qCWarning(lcApp).noquote() << m_settings.fileName() << ": " << key << " = " << value.toString()
                                       << " is not a whole number from " << low << " to " << high << "; the default "
                                       << target << " is used";
            return;
        }
        target = static_cast<T>(number);
    }

private:
    QSettings m_settings;
};

} // namespace

QString applicationTitle() {
    return QStringLiteral("TVRL 팩스(Fax)전송 프로그램");
}

QString clientSettingsFileName() {
    return QStringLiteral("faxclient.ini");
}

QUrl ClientSettings::upgradeInfoUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(upgradeHost);
    // With a host set, QUrl needs a path that begins with a slash; otherwise the URL is invalid.
    url.setPath(upgradePath);
    return url;
}

ClientSettings ClientSettings::load(const QString& programFolder) {
    ClientSettings s;
    const IniReader ini(QDir(programFolder).filePath(clientSettingsFileName()));
    constexpr qint64 maxMs = std::numeric_limits<int>::max();
    ini.read("DataServer/Host", s.dataServerHost);
    ini.read("DataServer/Port", s.dataServerPort, 1, 65535);
    ini.read("DataServer/ConnectTimeoutMs", s.connectTimeoutMs, 1, maxMs);
    ini.read("DataServer/RequestTimeoutMs", s.requestTimeoutMs, 1, maxMs);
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
    return s;
}

} // namespace app
