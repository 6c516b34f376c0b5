/*
 * Books a member's deposit, or takes back part or all of an earlier one, keeping the balance in
 * GOGAEK in step with the rows in SF_PAY. Both entry points open a transaction, move the balance,
 * write one SF_PAY row and commit, so neither change is kept without the other. A correction
 * doesn't edit the deposit: it adds a negative row whose P_NAME points to the deposit's number,
 * and the sum of such rows limits what can still be taken back.
 */
#include "tools/Deposits.h"

#include "server/db/LocalClock.h"
#include "tools/TableOutput.h"

#include <cmath>
#include <stdexcept>

namespace faxdb {

namespace {

using server::decimalParam;
using server::integerParam;
using server::textParam;

// A sum or balance may arrive as a double or as an integer: SQLite, for instance, gives the
// integer 0 for coalesce(sum(...), 0) over no rows. Null and text count as 0.
double numberOf(const protocol::Value& v) {
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    return 0;
}

// Amounts are money shown to the hundredth; comparing them so keeps 0.3 - 0.1 from falling short of 0.2.
std::int64_t hundredths(double amount) {
    return std::llround(amount * 100);
}

struct Member {
    std::int64_t number;
    std::string name;
};

// Moves the member's balance first: on PostgreSQL that locks the member's row until the commit,
// so two corrections of one deposit at the same moment take turns and the second sees the first.
// (SQLite's transaction holds the whole file already.)
Member moveBalance(server::Database& db, const std::string& id, double change) {
    // Without the coalesce a null G_PAY would stay null whatever is added. Zero changed rows means
    // the ID is unknown.
    if (db.execute("UPDATE GOGAEK SET G_PAY = coalesce(G_PAY, 0) + $1 WHERE G_ID = $2",
                   {decimalParam(change), textParam(id)}) == 0)
        throw std::runtime_error("there is no member with the ID " + id);
    // The update has just matched this ID in the same transaction, so row 0 is read without a
    // count check.
    const auto found = db.query("SELECT G_COUNT, G_NAME FROM GOGAEK WHERE G_ID = $1", {textParam(id)});
    return {std::get<std::int64_t>(found.value(0, 0)), cellText(found.value(0, 1))};
}

// Runs inside the caller's transaction after moveBalance, so the balance it returns already
// includes the change. The amount is stored with its sign.
DepositDone writeRow(server::Database& db, const std::string& id, const Member& member, const std::string& kind,
                     const std::string& depositor, double amount) {
    const auto written =
        db.query("INSERT INTO SF_PAY (G_ID, P_DATE, P_TIME, P_GUBUN, P_NAME, P_PAY, G_COUNT) "
                 "VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING P_COUNT",
                 {textParam(id), textParam(server::localDate()), textParam(server::localTime()), textParam(kind),
                  textParam(depositor), decimalParam(amount), integerParam(member.number)});
    const auto balance = db.query("SELECT G_PAY FROM GOGAEK WHERE G_COUNT = $1", {integerParam(member.number)});
    return {std::get<std::int64_t>(written.value(0, 0)), numberOf(balance.value(0, 0))};
}

} // namespace

// Deposit 57 gives "#57". recordCorrection both writes this text and searches for it, so a changed
// format would no longer find earlier corrections.
std::string correctionName(std::int64_t corrected) {
    return std::string("#").append(std::to_string(corrected));
}

DepositDone recordDeposit(server::Database& db, const std::string& member, double amount, const std::string& kind) {
    server::Transaction tx(db);
    const Member payer = moveBalance(db, member, amount);
    const DepositDone done = writeRow(db, member, payer, kind, payer.name, amount);
    tx.commit();
    return done;
}

DepositDone recordCorrection(server::Database& db, const std::string& member, double amount, std::int64_t corrected) {
    server::Transaction tx(db);
    const std::string number = std::to_string(corrected);
    // The balance moves before the checks below, so a refusal must leave without reaching the
    // commit.
    const Member payer = moveBalance(db, member, -amount);
    // Matching G_COUNT as well refuses a deposit that belongs to another member.
    const auto deposit = db.query("SELECT P_PAY FROM SF_PAY WHERE P_COUNT = $1 AND G_COUNT = $2",
                                  {integerParam(corrected), integerParam(payer.number)});
    if (deposit.rowCount() == 0)
        throw std::runtime_error("the member " + member + " has no deposit number " + number +
                                 " (faxdb deposits lists them with their P_COUNT)");
    const double paid = numberOf(deposit.value(0, 0));
    if (paid <= 0)
        throw std::runtime_error("deposit " + number + " is a correction itself; correct the deposit it names");
    const auto earlier =
        db.query("SELECT coalesce(sum(P_PAY), 0) AS TAKEN FROM SF_PAY "
                 "WHERE G_COUNT = $1 AND P_GUBUN = $2 AND P_NAME = $3 AND P_PAY < 0",
                 {integerParam(payer.number), textParam(kCorrectionKind), textParam(correctionName(corrected))});
    // The earlier corrections are negative, so adding them subtracts: 100 paid and -30 taken back
    // leave 70. Taking 70 then passes (7000 against 7000), while 70.01 is refused.
    const double left = paid + numberOf(earlier.value(0, 0));
    if (hundredths(amount) > hundredths(left))
        throw std::runtime_error("deposit " + number + " was " + numberText(paid) + ", of which " +
                                 numberText(static_cast<double>(hundredths(left)) / 100) +
                                 " is left to take back, not " + numberText(amount));
    const DepositDone done = writeRow(db, member, payer, kCorrectionKind, correctionName(corrected), -amount);
    tx.commit();
    return done;
}

} // namespace faxdb
