#pragma once
// Money paid in by a member, recorded as the operator takes it: the balance and the SF_PAY row
// change together or not at all. A mistaken deposit is not deleted but taken back by a
// correction, a deposit of a negative amount that names the deposit it corrects.

#include "server/db/Database.h"

#include <cstdint>
#include <string>

namespace faxdb {

// The kind of a correction's SF_PAY row; the member sees it in the deposit list.
inline const std::string kCorrectionKind = "정정";

struct DepositDone {
    std::int64_t row = 0; // P_COUNT of the new row
    double balance = 0;   // the member's G_PAY afterwards
};

// Raises the member's balance by amount (more than 0) and writes the SF_PAY row: today, now, the
// member's name as depositor.
DepositDone recordDeposit(server::Database& db, const std::string& member, double amount, const std::string& kind);

// Takes amount (more than 0) back from the member's deposit numbered `corrected`: lowers the
// balance and writes a row of kind kCorrectionKind and -amount whose P_NAME names the corrected
// deposit (correctionName). Refuses a deposit of another member, a correction, and more than the
// deposit's amount less what its earlier corrections took back (to the hundredth).
DepositDone recordCorrection(server::Database& db, const std::string& member, double amount, std::int64_t corrected);

// The P_NAME of a correction of the deposit numbered `corrected`: "#17" for P_COUNT 17.
std::string correctionName(std::int64_t corrected);

} // namespace faxdb
