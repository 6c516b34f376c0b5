#pragma once
// How the client reaches the data server. The defaults are the program's fixed settings; the
// program shell overrides the address, port and time-outs from its settings file. A failed request
// is never retried: a statement may have run before the connection broke.

#include "protocol/Messages.h"

#include <QString>
#include <chrono>
#include <cstdint>

namespace remotequery {

struct ConnectionSettings {
    QString address = QStringLiteral("127.0.0.1");
    std::uint16_t port = 3351;
    std::chrono::milliseconds connectTimeout{10000};
    // The longest wait for the complete answer to one request.
    std::chrono::milliseconds requestTimeout{30000};
    int maxConnections = 5;
    QString sessionName = QStringLiteral("Main_K1");
    // Largest answer accepted; a bigger frame is a malformed answer.
    std::uint32_t maxAnswerBytes = protocol::kDefaultMaxFrame;
};

} // namespace remotequery
