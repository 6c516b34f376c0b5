/*
 * Splits a connection string into settings shared by all hosts and one entry per host, then
 * rebuilds from both the parameters of a connection to a single host. The constructor fills these
 * and nothing changes them afterwards; the one mutable state is the atomic index of the host to
 * try first. A caller walks order(), passes each position to parametersFor(), and reports back
 * through connected() or leftBehind(), which move that index for later calls.
 */
#include "server/db/PostgresHosts.h"

#include "server/db/Database.h"

#include <algorithm>
#include <cstdlib>
#include <libpq-fe.h>
#include <memory>

namespace server {

namespace {

// What a connection without these set gets: a host that goes silent is noticed after 5 s idle plus
// two probes 2 s apart, or after 5 s of unacknowledged sending.
const PostgresHosts::Parameters kSilentHostLimits = {{"keepalives", "1"},
                                                     {"keepalives_idle", "5"},
                                                     {"keepalives_interval", "2"},
                                                     {"keepalives_count", "2"},
                                                     {"tcp_user_timeout", "5000"}};

// Empty items are kept so that positions still line up across lists: "a,,b" gives "a", "", "b".
// Only a wholly empty text gives no items.
std::vector<std::string> commaList(const std::string& text) {
    std::vector<std::string> items;
    if (text.empty())
        return items;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        // Without a further comma the length is huge, and substr stops at the end of the text.
        items.push_back(text.substr(from, comma - from));
        if (comma == std::string::npos)
            return items;
        from = comma + 1;
    }
}

struct OptionsDeleter {
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};

DatabaseError unusable(const std::string& why) {
    return DatabaseError("08001", "the database connection string is not usable: " + why);
}

} // namespace

PostgresHosts::PostgresHosts(const std::string& connectionString) {
    char* error = nullptr;
    const std::unique_ptr<PQconninfoOption, OptionsDeleter> options(PQconninfoParse(connectionString.c_str(), &error));
    if (!options) {
        // The message is copied before it is freed; libpq leaves it null when memory ran out.
        const std::string why = error ? error : "out of memory";
        PQfreemem(error);
        throw unusable(why.substr(0, why.find('\n')));
    }
    std::vector<std::string> hosts, hostaddrs, ports;
    // The array ends at a null keyword, and options absent from the string have a null value.
    for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
        if (o->val == nullptr)
            continue;
        const std::string keyword = o->keyword;
        if (keyword == "host")
            hosts = commaList(o->val);
        else if (keyword == "hostaddr")
            hostaddrs = commaList(o->val);
        else if (keyword == "port")
            ports = commaList(o->val);
        else
            m_common.emplace_back(keyword, o->val);
        // Zero or text that is not a number keeps the default of 2 s.
        if (keyword == "connect_timeout" && std::atoi(o->val) > 0)
            m_connectTimeout = std::chrono::seconds(std::atoi(o->val));
    }
    for (const auto& limit : kSilentHostLimits)
        if (std::none_of(m_common.begin(), m_common.end(), [&](const auto& p) { return p.first == limit.first; }))
            m_common.push_back(limit);
    // At least 1, so a string naming no host still gets one entry, and the modulo by
    // m_hosts.size() never divides by zero.
    const std::size_t count = std::max<std::size_t>({hosts.size(), hostaddrs.size(), 1});
    if ((!hosts.empty() && hosts.size() != count) || (!hostaddrs.empty() && hostaddrs.size() != count))
        throw unusable(std::to_string(hosts.size()) + " host names for " + std::to_string(hostaddrs.size()) +
                       " host addresses");
    // A single port serves every host: "host=a,b port=5433" uses 5433 for both.
    if (ports.size() > 1 && ports.size() != count)
        throw unusable(std::to_string(ports.size()) + " ports for " + std::to_string(count) + " hosts");
    for (std::size_t i = 0; i < count; ++i)
        m_hosts.push_back({hosts.empty() ? "" : hosts[i], hostaddrs.empty() ? "" : hostaddrs[i],
                           ports.empty() ? "" : ports[ports.size() == 1 ? 0 : i]});
}

std::vector<std::size_t> PostgresHosts::order() const {
    // Read once, so a change from another connection cannot repeat or skip a host. With 3 hosts
    // and first 2, the order is 2, 0, 1.
    const std::size_t first = m_first.load();
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < m_hosts.size(); ++i)
        order.push_back((first + i) % m_hosts.size());
    return order;
}

PostgresHosts::Parameters PostgresHosts::parametersFor(std::size_t host, const Parameters& fixed) const {
    Parameters out;
    const auto isFixed = [&](const std::string& keyword) {
        return std::any_of(fixed.begin(), fixed.end(), [&](const auto& p) { return p.first == keyword; });
    };
    // A fixed keyword replaces the operator's value whole: an "options" of theirs is dropped, not
    // merged.
    for (const auto& parameter : m_common)
        if (!isFixed(parameter.first))
            out.push_back(parameter);
    const Host& h = m_hosts[host];
    // An empty one is left to libpq's default (a local socket, port 5432).
    for (const auto& [keyword, value] : Parameters{{"host", h.host}, {"hostaddr", h.hostaddr}, {"port", h.port}})
        if (!value.empty())
            out.emplace_back(keyword, value);
    out.insert(out.end(), fixed.begin(), fixed.end());
    return out;
}

std::string PostgresHosts::nameOf(std::size_t host) const {
    const Host& h = m_hosts[host];
    const std::string name = !h.host.empty() ? h.host : !h.hostaddr.empty() ? h.hostaddr : "the local socket";
    return h.port.empty() ? name : name + ":" + h.port;
}

void PostgresHosts::connected(std::size_t host) {
    m_first = host;
}

void PostgresHosts::leftBehind(std::size_t host) {
    std::size_t expected = host;
    // Moves on only if this host is still first: with 3 hosts, losing 2 while first is 2 gives 0,
    // but a late report about 1 changes nothing.
    m_first.compare_exchange_strong(expected, (host + 1) % m_hosts.size());
}

} // namespace server
