/*
 * Decides which servers the client may try and whether each link is encrypted. The choice of TLS
 * in Auto mode rests on the text of the host alone, with no name lookup. parseServerList() turns
 * an operator's list into the same ServerAddress entries that servers() puts after the main
 * address.
 */
#include "platform/remotequery/ConnectionSettings.h"

#include <QStringList>
#include <arpa/inet.h>
#include <netinet/in.h>

namespace remotequery {

bool isLoopbackAddress(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray text = host.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, text.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool ConnectionSettings::usesTlsTo(const QString& host) const {
    return tls == TlsMode::On || (tls == TlsMode::Auto && !isLoopbackAddress(host));
}

// Never empty, which Connection::connected() relies on.
std::vector<ServerAddress> ConnectionSettings::servers() const {
    std::vector<ServerAddress> all{{address, port}};
    all.insert(all.end(), moreServers.begin(), moreServers.end());
    return all;
}

std::optional<std::vector<ServerAddress>> parseServerList(const QString& text, std::uint16_t defaultPort,
                                                          QString& problem) {
    std::vector<ServerAddress> servers;
    // Empty text splits into one empty entry, so it is refused below, as is a trailing comma.
    for (const QString& item : text.split(QLatin1Char(','))) {
        const QString entry = item.trimmed();
        QString host = entry;
        QString port;
        if (entry.startsWith(QLatin1Char('['))) {
            const qsizetype close = entry.indexOf(QLatin1Char(']'));
            const QString rest = close < 0 ? QString() : entry.mid(close + 1);
            if (close < 0 || !(rest.isEmpty() || rest.startsWith(QLatin1Char(':')))) {
                problem = QStringLiteral("its entry \"%1\" is not [address]:port").arg(entry);
                return std::nullopt;
            }
            // "[::1]:3352" gives close 4, host "::1" and port "3352".
            host = entry.mid(1, close - 1);
            port = rest.mid(1);
        } else if (entry.count(QLatin1Char(':')) == 1) {
            // A bare "::1" has two colons, so it skips this branch and stays whole as the host.
            host = entry.section(QLatin1Char(':'), 0, 0);
            port = entry.section(QLatin1Char(':'), 1);
        }
        if (host.isEmpty()) {
            problem = entry.isEmpty() ? QStringLiteral("has an empty entry")
                                      : QStringLiteral("its entry \"%1\" names no host").arg(entry);
            return std::nullopt;
        }
        bool ok = true;
        // A null port means none was written. The range is checked before the cast, which would
        // turn 65537 into 1.
        const uint number = port.isNull() ? defaultPort : port.toUInt(&ok);
        if (!ok || number < 1 || number > 65535) {
            problem =
                QStringLiteral("its entry \"%1\" has a port that is not a whole number from 1 to 65535").arg(entry);
            return std::nullopt;
        }
        servers.push_back({host, static_cast<std::uint16_t>(number)});
    }
    return servers;
}

} // namespace remotequery
