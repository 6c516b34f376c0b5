#pragma once
// The live connections of one server: admits or refuses new ones against the limits (in all and per
// peer address) and stops them all on shutdown.

#include <asio/ip/address.hpp>
#include <cstddef>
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
    };

    ConnectionRegistry(std::size_t maxConnections, std::size_t maxPerAddress);

    // Serve while below both limits; beyond them, answer Busy while a high bound of connections are
    // being refused at once, and drop the rest without a word, so a flood cannot pile up sockets.
    Admission admit(const std::shared_ptr<Connection>& connection, const asio::ip::address& peer);
    void remove(const Connection* connection);
    void stopAll();

private:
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
};

} // namespace server
