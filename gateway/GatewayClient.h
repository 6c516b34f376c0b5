#pragma once
// The one module that talks to the message-gateway library. It keeps the process-wide gateway
// session, binds it under the operator's gateway account and submits fax jobs. It shows nothing:
// every operation answers true or false and the callers word the failures.

#include "gateway/GatewayLibrary.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>

// The process-wide gateway values; all empty until GatewayBind.
struct GatewaySession {
    QString AccountId;
    QString AccountPassword; // passed to fn_x_bind only
    QString HostName;
    QString SessionCode;
    QString IpAddress;
};

inline constexpr char DefaultGatewayHostName[] = "fax.tavrel.local";

// The session as it stands; only this module changes it.
const GatewaySession& gatewaySession();

// Where the calls go: linkedGatewayFunctions() in the program, a recording double in tests.
// Until a complete table is set, every operation answers false without calling anything.
void setGatewayFunctions(const GatewayFunctions& functions);
// The local clock behind the default third text of a job; an empty function means the system clock.
void setGatewayClock(std::function<QDateTime()> clock);
// The gateway service's host name that GatewayBind stores; DefaultGatewayHostName until set.
void setGatewayHostName(const QString& hostName);

// Fills the session (host name from the setting, session code "0303", address "127.0.0.1") and
// binds it; true when the bind and the account check both succeed. A failed bind leaves the
// session filled.
bool GatewayBind(const QString& accountId, const QString& password);
// Asks for the user information (which may replace the session code), then the money status;
// true when the money status carries the values of a usable account.
bool GatewayCheckAccount();
// Submits one fax job under the session as it stands. An empty third text becomes "F:" and the
// local time as yymmddhhnnss; an empty fourth text becomes "0". True when the gateway accepted it.
bool GatewaySubmitFax(const QString& recipients, const QString& files, QString third, QString fourth);
// The number of ';' in the list, except that a non-empty list without ';' counts as 1.
int32_t CountItems(const QString& list);
// Handed to the library at bind; ignores its arguments, touches nothing and answers 1.
int32_t X_MSGGATE_CALL GatewayNotify(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
