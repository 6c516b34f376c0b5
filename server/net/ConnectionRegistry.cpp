#include "server/net/ConnectionRegistry.h"

#include "server/net/Connection.h"

#include <algorithm>
#include <vector>

namespace server {

namespace {

// A refused connection holds a socket for its answer and a short linger; this many at once is cheap,
// and far more than a burst of honest clients at the limit needs.
constexpr std::size_t kLeastRefusing = 1024;

} // namespace

ConnectionRegistry::ConnectionRegistry(std::size_t maxConnections, std::size_t maxPerAddress)
    : m_max(maxConnections)
    , m_maxPerAddress(std::min(maxPerAddress, maxConnections))
    , m_maxRefusing(std::max(maxConnections, kLeastRefusing)) {}

ConnectionRegistry::Admission ConnectionRegistry::admit(const std::shared_ptr<Connection>& connection,
                                                        const asio::ip::address& peer) {
    const std::lock_guard lock(m_mutex);
    std::size_t& fromPeer = m_servingPerAddress[peer];
    if (m_serving < m_max && fromPeer < m_maxPerAddress) {
        ++m_serving;
        ++fromPeer;
        m_entries[connection.get()] = Entry{connection, peer, true};
        return {Admission::Serve, {}};
    }
    std::string reason = m_serving >= m_max
                             ? "the server is at its limit of " + std::to_string(m_max) + " connections"
                             : "this address is at its limit of " + std::to_string(m_maxPerAddress) + " connections";
    if (fromPeer == 0)
        m_servingPerAddress.erase(peer);
    if (m_entries.size() - m_serving < m_maxRefusing) {
        m_entries[connection.get()] = Entry{connection, peer, false};
        return {Admission::Refuse, std::move(reason)};
    }
    return {Admission::Drop, std::move(reason)};
}

void ConnectionRegistry::remove(const Connection* connection) {
    const std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(connection);
    if (it == m_entries.end())
        return;
    if (it->second.serving) {
        --m_serving;
        const auto peer = m_servingPerAddress.find(it->second.peer);
        if (peer != m_servingPerAddress.end() && --peer->second == 0)
            m_servingPerAddress.erase(peer);
    }
    m_entries.erase(it);
}

void ConnectionRegistry::stopAll() {
    std::vector<std::shared_ptr<Connection>> live;
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& [key, entry] : m_entries)
            if (auto c = entry.connection.lock())
                live.push_back(std::move(c));
    }
    // Outside the lock: a connection released here may unregister itself in its destructor.
    for (const auto& c : live)
        c->stop();
}

} // namespace server
