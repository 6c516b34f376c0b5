#pragma once
// One connection to the data server: connected and greeted on first use, then one answer per
// request. Every failure is a TransportError and leaves the connection unusable.

#include "platform/remotequery/ConnectionSettings.h"
#include "protocol/Client.h"
#include "protocol/Messages.h"

#include <optional>
#include <string>

namespace remotequery {

using protocol::TransportError;

class Connection {
public:
    Connection(const ConnectionSettings& settings, std::string session);

    const std::string& session() const { return m_session; }
    bool isOpen() const { return m_client.has_value(); }
    // An open connection the server has closed while it sat in the pool.
    bool isStale() const;

    // Connects (to the first of the settings' servers that takes the connection) and exchanges the
    // greeting unless already open.
    void open();
    // Sends the request and waits for its answer; the server may stay silent for at most the
    // request time-out at a time.
    protocol::Response exchange(const protocol::Request& request);

private:
    protocol::Client connected() const;

    const ConnectionSettings& m_settings;
    std::string m_session;
    std::optional<protocol::Client> m_client;
};

} // namespace remotequery
