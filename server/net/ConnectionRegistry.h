#pragma once
// The live connections of one server: admits or refuses new ones against the limits (in all and per
// peer address) and stops them all on shutdown. When every place is taken, the longest quiet
// connection of the address with the most gives way to a newcomer from an address with fewer, so
// a few addresses cannot keep the others out.

#include <asio/ip/address.hpp>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

class Connection;

class ConnectionRegistry {
public:
    struct Admission {
        enum Kind { Serve, Refuse, Drop } kind;
        std::string reason; // why a connection is refused
        // Served in the place of this one, which must now close (see Connection::giveWay).
        std::shared_ptr<Connection> givesWay;
    };

    ConnectionRegistry(std::size_t maxConnections, std::size_t maxPerAddress);

    // Serve while below both limits, or in the place of a connection that gives way; beyond them, answer Busy while a
    // high bound of connections are being refused at once, and drop the rest without a word, so a flood cannot pile up
    // sockets.
    Admission admit(const std::shared_ptr<Connection>& connection, const asio::ip::address& peer);
    void remove(const Connection* connection);
    void stopAll();
    // Connections closed since the registry began.
    std::uint64_t closedCount() const { return m_closed.load(std::memory_order_relaxed); }

private:
    // Under the mutex: the connection that gives way to a newcomer from `peer`, if one may.
    std::shared_ptr<Connection> takePlaceFor(const asio::ip::address& peer, std::size_t fromPeer);

    struct Entry {
        std::weak_ptr<Connection> connection;
        asio::ip::address peer;
        bool serving = false;
    };
    const std::size_t m_max;
    const std::size_t m_maxPerAddress;
    const std::size_t m_maxRefusing;
    std::mutex m_mutex;
    std::unordered_map<const Connection*, Entry> m_entries;
    std::unordered_map<asio::ip::address, std::size_t> m_servingPerAddress;
    std::size_t m_serving = 0;
    std::atomic<std::uint64_t> m_closed{0};
};

} // namespace server
