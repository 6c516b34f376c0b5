#pragma once
// The statement gate of faxdbd: the server never runs SQL text from the network as it stands.
// A text is cut into tokens, its literals are lifted out, and only a shape on the allow-list runs,
// as a prepared statement with the literals bound as parameters. Admitted texts are remembered
// (see StatementCache), so a text sent again costs a lookup.

#include "server/gate/AllowList.h"
#include "server/gate/GateTypes.h"
#include "server/gate/StatementCache.h"

#include <span>
#include <string_view>

namespace server {

class StatementGate {
public:
    // Admitted texts remembered, at most this many bytes of them.
    static constexpr std::size_t kDefaultCacheBytes = 4u * 1024u * 1024u;

    explicit StatementGate(AllowList list, std::size_t cacheBytes = kDefaultCacheBytes);

    // Thread-safe. Throws GateRefusal for anything not on the list or malformed. Reads the clock
    // only for a shape with a clock place.
    AdmittedStatement admit(std::string_view sqlText, Dialect dialect, const RequestClock& clock) const;

    // The statements of one request (a batch, or an execute alone), each admitted: throws
    // GateRefusal unless every send row directly follows its member's charge of the same amount,
    // as the client sends them, so no row of a sent fax is written without its charge.
    static void checkRequest(std::span<const AdmittedStatement> statements);

    const AllowList& allowList() const { return m_list; }
    // What the remembered texts take, roughly.
    std::size_t cachedBytes() const { return m_cache.bytes(); }

private:
    StatementTemplate compile(std::string_view sqlText, Dialect dialect) const;

    AllowList m_list;
    mutable StatementCache m_cache;
};

} // namespace server
