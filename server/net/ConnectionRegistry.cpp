#include "server/net/ConnectionRegistry.h"

#include "server/net/Connection.h"

#include <vector>

namespace server {

ConnectionRegistry::Admission ConnectionRegistry::admit(const std::shared_ptr<Connection>& connection) {
    const std::lock_guard lock(m_mutex);
    if (m_serving < m_max) {
        ++m_serving;
        m_entries[connection.get()] = Entry{connection, true};
        return Admission::Serve;
    }
    if (m_entries.size() - m_serving < m_max) {
        m_entries[connection.get()] = Entry{connection, false};
        return Admission::Refuse;
    }
    return Admission::Drop;
}

void ConnectionRegistry::remove(const Connection* connection) {
    const std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(connection);
    if (it == m_entries.end())
        return;
    if (it->second.serving)
        --m_serving;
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
