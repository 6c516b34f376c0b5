#include "server/net/StatementRunner.h"

#include "protocol/Wire.h"
#include "server/common/Log.h"

namespace server {

std::string StatementRunner::answer(const protocol::Request& request) const {
    try {
        return protocol::encodeFrame(m_handler(request));
    } catch (const std::exception& e) {
        logLine("net", std::string("answer failed: ") + e.what());
        return protocol::encodeFrame(protocol::Response{
            protocol::ErrorAnswer{protocol::ErrorCode::Internal, "the server could not produce the answer"}});
    }
}

} // namespace server
