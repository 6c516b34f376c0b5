#pragma once
// The operator CLI's client of the query service: the protocol client with the session name
// `Main_K1`, faxdb's error texts (naming the server) and the member tickets its answers hand out,
// carried on every later request.

#include "protocol/Client.h"
#include "protocol/Messages.h"

#include <chrono>
#include <string>
#include <vector>

namespace faxdb {

// TLS 1.3 to the server, checked by the key pin when one is given, else by the system's
// certificate authorities and the host name.
struct TlsChoice {
    bool on = false;
    std::string pin;
};

class ServiceClient {
public:
    // Connects and says hello; throws std::runtime_error saying what failed.
    ServiceClient(const std::string& host, const std::string& port, TlsChoice tls = {},
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Carries the member tickets earlier answers of this client handed out, and keeps new ones.
    protocol::Response request(protocol::Request request);

private:
    std::string m_peer;
    protocol::Client m_client;
    std::vector<protocol::IssuedTicket> m_tickets; // newest first
};

} // namespace faxdb
