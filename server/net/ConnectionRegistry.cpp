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
    if (fromPeer < m_maxPerAddress) {
        std::shared_ptr<Connection> givesWay = m_serving < m_max ? nullptr : takePlaceFor(peer, fromPeer);
        if (m_serving < m_max) {
            ++m_serving;
            ++fromPeer;
            m_entries[connection.get()] = Entry{connection, peer, true};
            return {Admission::Serve, {}, std::move(givesWay)};
        }
    }
    std::string reason = m_serving >= m_max
                             ? "the server is at its limit of " + std::to_string(m_max) + " connections"
                             : "this address is at its limit of " + std::to_string(m_maxPerAddress) + " connections";
    if (fromPeer == 0)
        m_servingPerAddress.erase(peer);
    if (m_entries.size() - m_serving < m_maxRefusing) {
        m_entries[connection.get()] = Entry{connection, peer, false};
        return {Admission::Refuse, std::move(reason), nullptr};
    }
    return {Admission::Drop, std::move(reason), nullptr};
}

std::shared_ptr<Connection> ConnectionRegistry::takePlaceFor(const asio::ip::address& peer, std::size_t fromPeer) {
    const auto most = std::max_element(m_servingPerAddress.begin(), m_servingPerAddress.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // Only an address with more than the newcomer's would have then gives a place.
    if (most == m_servingPerAddress.end() || most->first == peer || most->second <= fromPeer + 1)
        return nullptr;
    Entry* quietest = nullptr;
    std::shared_ptr<Connection> victim;
    auto quietestSince = Connection::Clock::time_point::max();
    for (auto& [key, entry] : m_entries) {
        if (!entry.serving || entry.peer != most->first)
            continue;
        auto live = entry.connection.lock();
        if (!live)
            continue;
        // A connection with a request under way is never chosen: its client is working.
        if (const auto since = live->quietSince(); since < quietestSince) {
            quietestSince = since;
            quietest = &entry;
            victim = std::move(live);
        }
    }
    if (!quietest)
        return nullptr;
    quietest->serving = false;
    --m_serving;
    --most->second; // more than one are left
    return victim;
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
    m_closed.fetch_add(1, std::memory_order_relaxed);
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
