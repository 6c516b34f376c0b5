/*
 * Decides whether a connection uses TLS; Auto rests on the address text alone, with no name
 * lookup.
 */
#include "platform/remotequery/ConnectionSettings.h"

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

bool ConnectionSettings::usesTls() const {
    return tls == TlsMode::On || (tls == TlsMode::Auto && !isLoopbackAddress(address));
}

} // namespace remotequery
