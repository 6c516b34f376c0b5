#pragma once
// Limits and address of the network front of the data server.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace server {

struct NetOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 3351; // 0: an ephemeral port
    std::size_t maxConnections = 256;
    // A connection that sends nothing between requests for this long is closed.
    std::chrono::seconds idleTimeout{3600};
    // A client that stops in the middle of a frame (or before its hello) is cut off after this long.
    std::chrono::seconds ioTimeout{30};
    std::uint32_t maxRequest = 1024u * 1024u;
    // Threads for statements; 0: one per core. As many I/O lanes (2 to 16) run the statements they
    // read, and as many rescuers stand by for lanes held up by slow statements.
    unsigned threads = 0;
};

} // namespace server
