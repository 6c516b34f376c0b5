#pragma once
// The server's clock in the operator's time zone: what current_date and current_Time mean.

#include "server/gate/StatementGate.h"

#include <string>

namespace server {

// Makes the IANA zone (for example "Asia/Seoul") the process's local time zone; an empty name
// keeps the system's. Call before any thread starts. Throws std::runtime_error for an unknown zone.
void useTimeZone(const std::string& zone);

// Today's date ('YYYY-MM-DD', moved by daysFromToday) and the time now ('HH:MM:SS'), local time.
std::string localDate(int daysFromToday = 0);
std::string localTime();
ServerClock localClock();

} // namespace server
