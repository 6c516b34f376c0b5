#pragma once
// The live connections of one server: admits or refuses new ones against the limit and stops them all
// on shutdown.

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace server {

class Connection;

class ConnectionRegistry {
public:
    enum class Admission { Serve, Refuse, Drop };

    explicit ConnectionRegistry(std::size_t maxConnections)
        : m_max(maxConnections) {}

    // Serve while below the limit; beyond it, refuse with an answer while as many again are being
    // refused, and drop the rest without a word so a flood cannot pile up sockets.
    Admission admit(const std::shared_ptr<Connection>& connection);
    void remove(const Connection* connection);
    void stopAll();

private:
    struct Entry {
        std::weak_ptr<Connection> connection;
        bool serving = false;
    };
    const std::size_t m_max;
    std::mutex m_mutex;
    std::unordered_map<const Connection*, Entry> m_entries;
    std::size_t m_serving = 0;
};

} // namespace server
