#pragma once
// How the client reaches the data server. The defaults are the program's fixed settings; the
// program shell overrides the address, port and time-outs from its settings file. A failed request
// is never retried: a statement may have run before the connection broke.

#include "protocol/Messages.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace remotequery {

// Whether the connection runs TLS. Auto: on unless the address is a loopback one (127.0.0.0/8,
// ::1, localhost), so a client never sends a member's password readable over a network unless
// plain TCP was chosen in so many words.
enum class TlsMode { Auto, On, Off };

struct ServerAddress {
    QString host;
    std::uint16_t port = 0;
    bool operator==(const ServerAddress&) const = default;
};

struct ConnectionSettings {
    QString address = QStringLiteral("127.0.0.1");
    std::uint16_t port = 3351;
    // Tried in turn after address and port, each with the whole connect time-out, when the one
    // before refuses the connection or does not take it (and its TLS handshake) in time.
    std::vector<ServerAddress> moreServers;
    TlsMode tls = TlsMode::Auto;
    // SHA-256 of the server's public key in hex (64 digits): when set, the server must have that
    // key, and its certificate need not chain to a public authority.
    QString certificatePin;
    std::chrono::milliseconds connectTimeout{10000};
    // The longest the server may stay silent during one request (taking nothing of it, sending
    // nothing of its answer); an answer that keeps arriving is read to its end however long it is.
    std::chrono::milliseconds requestTimeout{30000};
    int maxConnections = 5;
    QString sessionName = QStringLiteral("Main_K1");
    // Largest answer accepted; a bigger frame is a malformed answer.
    std::uint32_t maxAnswerBytes = protocol::kDefaultMaxFrame;

    bool usesTls() const { return usesTlsTo(address); }
    bool usesTlsTo(const QString& host) const;
    // address and port, then moreServers.
    std::vector<ServerAddress> servers() const;
};

// A list of servers as an operator writes it: "host", "host:port", "[v6 address]:port" or a bare
// v6 address, separated by commas; those without a port get defaultPort. Nothing, and in problem
// what is wrong, for an empty list or entry or a port that is not 1 to 65535.
std::optional<std::vector<ServerAddress>> parseServerList(const QString& text, std::uint16_t defaultPort,
                                                          QString& problem);

// 127.0.0.0/8, ::1 and the name localhost.
bool isLoopbackAddress(const QString& host);

} // namespace remotequery
