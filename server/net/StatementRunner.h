#pragma once
// Runs a request's statement through the handler and encodes the answer frame; a handler that throws
// is answered with an Internal error.

#include "protocol/Messages.h"

#include <functional>
#include <string>

namespace server {

using RequestHandler = std::function<protocol::Response(const protocol::Request&)>;

class StatementRunner {
public:
    explicit StatementRunner(RequestHandler handler)
        : m_handler(std::move(handler)) {}

    std::string answer(const protocol::Request& request) const;

private:
    const RequestHandler m_handler;
};

} // namespace server
