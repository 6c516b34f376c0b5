#pragma once
// What the kernel holds of a test client's connection to a server on loopback.

#include "tests/support/FaxdbdClient.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace testsupport {

// The server's side of the client's connection has read everything the client sent: the request is
// in the server's hands. Read from the kernel's socket table, so the test does not guess with sleeps.
inline bool serverHasReadEverything(const FaxdbdClient& client, std::uint16_t serverPort) {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    ::getsockname(client.nativeHandle(), reinterpret_cast<sockaddr*>(&local), &size);
    const unsigned clientPort = ntohs(local.sin_port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remoteAddress, state, queues;
        fields >> slot >> localAddress >> remoteAddress >> state >> queues;
        const unsigned localPort = std::stoul(localAddress.substr(localAddress.find(':') + 1), nullptr, 16);
        const unsigned remotePort = std::stoul(remoteAddress.substr(remoteAddress.find(':') + 1), nullptr, 16);
        const auto colon = queues.find(':');
        const unsigned long txQueue = std::stoul(queues.substr(0, colon), nullptr, 16);
        const unsigned long rxQueue = std::stoul(queues.substr(colon + 1), nullptr, 16);
        if (localPort == serverPort && remotePort == clientPort && rxQueue != 0)
            return false;
        if (localPort == clientPort && remotePort == serverPort && txQueue != 0)
            return false;
    }
    return true;
}

// Bounded: false when the server has not read it all within 5 s.
inline bool waitUntilServerHasRead(const FaxdbdClient& client, std::uint16_t serverPort) {
    for (int i = 0; i < 500 && !serverHasReadEverything(client, serverPort); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return serverHasReadEverything(client, serverPort);
}

} // namespace testsupport
