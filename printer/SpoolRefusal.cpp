/*
 * Builds the refusal for a failed system call from errno.
 */
#include "printer/SpoolRefusal.h"

#include <cerrno>
#include <cstring>

namespace printer {

SpoolRefusal systemRefusal(BackendExit exit, std::string message) {
    // Saved first, since the append below may change errno.
    const int error = errno;
    return SpoolRefusal(exit, message.append(": ").append(std::strerror(error)));
}

} // namespace printer
