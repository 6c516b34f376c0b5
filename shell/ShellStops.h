#pragma once
// The three ways the program shell stops the program: each shows its box and then requests
// termination. Nothing is interrupted; the caller goes on with its own steps.

#include <QString>

namespace shell {

class TerminationRequest;

// The service gate stops: the operator's message, exactly as stored (even empty), in a plain box.
void stopForServiceGate(const QString& operatorMessage, TerminationRequest& termination);

// The gateway bind failed: the server-error information box. There is no retry.
void stopForBindFailure(TerminationRequest& termination);

// A request to the data server failed for a transport reason; TDM0's connection-lost handler.
void stopForConnectionLoss(TerminationRequest& termination);

} // namespace shell
