#pragma once
// How much of what a socket sent its peer has taken: the bytes the peer's side acknowledged. A
// client that stops reading fills its receive window and then acknowledges nothing more, however
// often the socket becomes writable for a few bytes.

#include <cstdint>

namespace server {

// 0 when the kernel does not say.
std::uint64_t bytesTakenByPeer(int socket);

} // namespace server
