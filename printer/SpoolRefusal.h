#pragma once
// A job the backend does not spool: what cupsd is told and the message it shows with the job.

#include "printer/BackendExit.h"

#include <stdexcept>
#include <string>

namespace printer {

class SpoolRefusal : public std::runtime_error {
public:
    SpoolRefusal(BackendExit exit, const std::string& message)
        : std::runtime_error(message)
        , m_exit(exit) {}
    BackendExit exit() const { return m_exit; }

private:
    BackendExit m_exit;
};

// A refusal for a failed system call: the message with the system's reason appended.
SpoolRefusal systemRefusal(BackendExit exit, std::string message);

} // namespace printer
