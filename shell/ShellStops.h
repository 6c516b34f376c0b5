#pragma once
// The three ways the program shell stops the program: each shows its box and then requests
// termination. Nothing is interrupted; the caller goes on with its own steps.

#include "platform/remotequery/Session.h"

#include <QString>
#include <optional>

namespace shell {

class TerminationRequest;

// The service gate stops: the operator's message, exactly as stored (even empty), in a plain box.
void stopForServiceGate(const QString& operatorMessage, TerminationRequest& termination);

// The gateway bind failed: the server-error information box. There is no retry.
void stopForBindFailure(TerminationRequest& termination);

// A request to the data server failed for a transport reason; TDM0's connection-lost handler.
// failure: the session's last transport failure. A server without the pinned key shows what the
// member is told of that (not to log in, to call the operator) in place of the lost-connection box.
void stopForConnectionLoss(TerminationRequest& termination,
                           const std::optional<remotequery::Session::TransportFailure>& failure = std::nullopt);

} // namespace shell
