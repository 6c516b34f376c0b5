#pragma once
// The exit codes of a CUPS backend (backend(7)); cupsd decides from them what becomes of the job.

namespace printer {

enum class BackendExit : int {
    Ok = 0,     // the job is in the spool
    Failed = 1, // could not write it now (a full disk): the queue's error policy retries or aborts
    Stop = 4,   // the spool itself is unusable: no job can succeed until an administrator fixes it
    Cancel = 5, // this job can never be spooled (unknown user, unsafe folder, not a PDF)
};

} // namespace printer
