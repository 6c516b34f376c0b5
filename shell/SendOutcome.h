#pragma once
// How the one fax of a command-line start went, and the exit status its caller reads: a print
// driver or script learns from it whether to send again.

#include "shell/CommandLine.h"

#include <QString>
#include <cstdio>

namespace shell {

struct SendOutcome {
    enum class Stage {
        NotSent,            // refused before the gateway, refused by it, or never attempted
        AcceptedNotCharged, // the gateway took the fax; the charge and the send row did not follow
        Sent,               // accepted, charged and recorded
    };
    Stage stage = Stage::NotSent;
    QString reason; // what the member was told when the fax did not go out
};

// Exit statuses of the program.
enum ExitStatus : int {
    kExitSent = 0,        // a command-line fax went out and was charged, or an interactive run
    kExitNothingSent = 1, // a command-line start that sent nothing
    kExitNotRecorded = 2, // the fax went out but its charge and send row failed
};

// The process's exit status. An interactive run ends with 0. For a command-line start that did
// not end in a charged fax, one line with the reason goes to errors: the send's own reason, else
// creationError (the error that ended the creation steps), else none.
int commandLineExitStatus(const CommandLine& commandLine, const SendOutcome& outcome, const QString& creationError,
                          std::FILE* errors);

} // namespace shell
