#pragma once
// The program's fixed settings. Each has a built-in default and can be overridden in
// "faxclient.ini": the operator's system-wide file, the user's and the one beside the executable,
// the more personal file winning key by key (ClientFolders::settingsFiles; keys and order in
// docs/client-settings.md). No password or key is
// built in: the gateway account comes from the operator's settings row. The data server's and the
// gateway's defaults are the ones their modules start with, so each is written once.

#include "gateway/GatewayClient.h"
#include "platform/remotequery/ConnectionSettings.h"
#include "shell/ClientFolders.h"

#include <QString>
#include <QUrl>

namespace shell {

// The caption of every plain message box and of the top-level error report.
QString applicationTitle();

QString clientSettingsFileName();

struct ClientSettings {
    // One server, or several tried in turn ("host:port,host:port"); DataServer/Port for those
    // written without a port.
    QString dataServerHost = remotequery::ConnectionSettings{}.address;
    quint16 dataServerPort = remotequery::ConnectionSettings{}.port;
    int connectTimeoutMs = static_cast<int>(remotequery::ConnectionSettings{}.connectTimeout.count());
    int requestTimeoutMs = static_cast<int>(remotequery::ConnectionSettings{}.requestTimeout.count());
    remotequery::TlsMode dataServerTls = remotequery::TlsMode::Auto;
    QString dataServerCertificatePin;

    QString gatewayHost = QString::fromLatin1(DefaultGatewayHostName);

    QString upgradeHost = QStringLiteral("update.tavrel.local");
    QString upgradePath = QStringLiteral("/qv_SMS/FAX_Client/faxclient_AU.inf");
    QString programVersion = QStringLiteral("208012501");

    QString supportPhone = QStringLiteral("1588-0000");
    QString shortDateFormat = QStringLiteral("yyyy-MM-dd");

    QString companyName = QStringLiteral("Tavrel");
    QString companyWeb = QStringLiteral("www.tavrel.local");
    QString bankName = QStringLiteral("은행명");
    QString bankAccount = QStringLiteral("000-000000-00-000");
    QString bankHolder = QStringLiteral("예금주");

    // The fax queue's spool root, as cupsd's TVRLFAX_SPOOL_ROOT gives it to the backend; the
    // member's jobs are in its folder named after the login. Empty: the queue's own root
    // (/var/spool/faxclient, printer::SpoolWatcher::folderOfCurrentUser).
    QString printSpoolRoot;

    // How TDM0 reaches the data server: these address, port and time-outs on the transport's own
    // values for everything else.
    remotequery::ConnectionSettings connectionSettings() const;

    // The web address (HTTP) of the upgrade information file.
    QUrl upgradeInfoUrl() const;

    // The defaults, overridden by each ini file of folders in turn, least personal first. A value
    // that is not usable (a port that is not a number, say) keeps the value before it and is logged.
    static ClientSettings load(const ClientFolders& folders);
};

} // namespace shell
