#pragma once
// The five tables of the fax service and the demo data an operator can start from.

#include "server/db/Database.h"

namespace server {

// Creates GOGAEK, SYSDB, SF_DB, SF_PAY and MAXTABLEDB in one transaction. Throws std::runtime_error
// when the database already has them.
void createSchema(Database& db);

// The settings row, the member counter, one demo member, a few sends and deposits dated relative
// to today (in the process's time zone).
void addDemoData(Database& db);

} // namespace server
