#pragma once
// Puts one job into a member's open spool folder.

#include "printer/JobTicket.h"

#include <string>

namespace printer {

// Copies the PDF read from `pdf` into the folder and puts its ticket beside it, each written under a
// hidden temporary name, synced, then renamed: the PDF first, the ticket last. Returns the job's
// stem. Whatever fails (a full disk, input that is not a PDF) leaves nothing of the job behind and
// throws SpoolRefusal: Failed for a write that may work later, Cancel for input that never will.
std::string writeSpoolJob(int folder, int pdf, const JobTicket& ticket);

} // namespace printer
