#pragma once
// libsodium is set up once per process before its first use.

namespace server {

// Throws std::runtime_error when libsodium cannot start (no source of randomness).
void requireSodium();

} // namespace server
