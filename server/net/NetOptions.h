#pragma once
// Limits and address of the network front of the data server. The defaults here are the ones
// faxdbd starts with and prints in its help.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace server {

struct NetOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 3351; // 0: an ephemeral port
    std::size_t maxConnections = 256;
    // Connections served at once from one peer address; more are answered Busy. Far below
    // maxConnections, so that a few machines cannot take every place.
    std::size_t maxPerAddress = 16;
    // A connection that sends nothing between requests for this long is closed.
    std::chrono::seconds idleTimeout{300};
    // A new connection that has not sent its hello and a first request within this time is closed:
    // connections that do nothing must not hold the places of clients that work.
    std::chrono::seconds firstRequestTimeout{10};
    // A begun frame (and the hello) must arrive whole within this time; otherwise the connection is
    // cut off.
    std::chrono::seconds ioTimeout{30};
    // While an answer waits for its client, the client must take at least readerMinBytes (or the
    // whole rest) in every readerWindow; a slow but steady reader is served to the end.
    std::chrono::seconds readerWindow{30};
    std::size_t readerMinBytes = 16 * 1024;
    std::uint32_t maxRequest = 1024u * 1024u;
    // Memory for requests larger than a connection's own small buffer, all connections together.
    std::size_t requestMemory = 64u * 1024u * 1024u;
    // Memory for large answers until their clients have taken them, all connections together.
    std::size_t answerMemory = 512u * 1024u * 1024u;
    // Log lines a minute that one peer address may cause; the rest are counted in a summary line.
    std::size_t logLinesPerAddress = 60;
    // TLS 1.3 only when both are given: the certificate chain and its key, PEM files.
    std::string tlsCertificate;
    std::string tlsKey;
    // Event loops (a thread each) started at once; 0: one per core. More start as connections come,
    // one for each, up to maxConnections and maxLoops; beyond, connections share loops.
    unsigned threads = 0;
    unsigned maxLoops = 512;
};

} // namespace server
