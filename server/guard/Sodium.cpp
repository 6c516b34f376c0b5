/*
 * Starts libsodium once through a static; a failed start throws again on every call.
 */
#include "server/guard/Sodium.h"

#include <sodium.h>
#include <stdexcept>

namespace server {

void requireSodium() {
    static const int started = sodium_init();
    if (started < 0)
        throw std::runtime_error("libsodium could not start: the system gives no random numbers");
}

} // namespace server
