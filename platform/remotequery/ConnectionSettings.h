#pragma once
// How the client reaches the data server. The defaults are the program's fixed settings; the
// program shell overrides the address, port and time-outs from its settings file. A failed request
// is never retried: a statement may have run before the connection broke.

#include "protocol/Messages.h"

#include <QString>
#include <chrono>
#include <cstdint>

namespace remotequery {

// Whether the connection runs TLS. Auto: on unless the address is a loopback one (127.0.0.0/8,
// ::1, localhost), so a client never sends a member's password readable over a network unless
// plain TCP was chosen in so many words.
enum class TlsMode { Auto, On, Off };

struct ConnectionSettings {
    QString address = QStringLiteral("127.0.0.1");
    std::uint16_t port = 3351;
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

    bool usesTls() const;
};

// 127.0.0.0/8, ::1 and the name localhost.
bool isLoopbackAddress(const QString& host);

} // namespace remotequery
