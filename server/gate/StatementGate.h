#pragma once
// The statement gate of faxdbd: the server never runs SQL text from the network as it stands.
// A text is cut into tokens, its literals are lifted out, and only a shape on the allow-list runs,
// as a prepared statement with the literals bound as parameters.

#include "server/gate/AllowList.h"
#include "server/gate/GateTypes.h"

#include <string_view>

namespace server {

class StatementGate {
public:
    explicit StatementGate(AllowList list);

    // Thread-safe (const). Throws GateRefusal for anything not on the list or malformed.
    AdmittedStatement admit(std::string_view sqlText, Dialect dialect, const ServerClock& now) const;

    const AllowList& allowList() const { return m_list; }

private:
    AllowList m_list;
};

} // namespace server
