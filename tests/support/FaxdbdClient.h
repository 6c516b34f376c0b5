#pragma once
// The protocol client with shorthands for tests and benchmarks: one connection to faxdbd, every
// wait bounded by the time-out.
//
//   testsupport::FaxdbdClient client(server.host(), server.port());
//   client.hello();                                   // "Main_K1"
//   protocol::Response r = client.open("Select * From SYSDB");
//
// Errors (refused connection, time-out, an answer that does not decode) throw std::runtime_error.

#include "protocol/Client.h"
#include "protocol/Messages.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class FaxdbdClient {
public:
    // sourceAddress: the local address to connect from (any of 127.0.0.0/8 on loopback), to stand
    // for another client machine; empty: the system's choice.
    FaxdbdClient(const std::string& host, std::uint16_t port,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10), const std::string& sourceAddress = {});

    // Sends the hello and waits for the acknowledgement; throws with the server's text if it refuses.
    protocol::HelloAck hello(const std::string& session = "Main_K1");
    protocol::Response request(const protocol::Request& request);
    // The next answer, whole or put together from its parts.
    protocol::Response readAnswer();
    protocol::Response open(const std::string& sql, std::uint32_t fetchLimit = 0, const std::string& tableName = {},
                            const std::string& keyFields = {});
    protocol::Response execute(const std::string& sql);

    // Lower level, for feeding the server malformed input.
    void sendRaw(std::string_view bytes) { m_client.send(bytes); }
    // The payload of the next frame, or nothing when the server closed the connection first.
    std::optional<std::string> readFrame();
    // Reads and discards until the server closes; false when it is still open after the time-out.
    bool waitForClose() { return m_client.waitForClose(); }

    // The connection's descriptor (non-blocking).
    int nativeHandle() const { return m_client.nativeHandle(); }

private:
    protocol::Client m_client;
};

// The answer's error, or nothing when it is rows or a count.
std::optional<protocol::ErrorAnswer> errorOf(const protocol::Response& response);
// The member tickets the answer hands out (a login's), to send with the member's later requests.
std::vector<std::string> ticketsOf(const protocol::Response& response);

} // namespace testsupport
