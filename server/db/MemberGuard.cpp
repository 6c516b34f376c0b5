#include "server/db/MemberGuard.h"

#include "server/common/Log.h"
#include "server/guard/MemberRows.h"

#include <algorithm>
#include <thread>

namespace server {
namespace {

constexpr std::string_view kLog = "guard";
// What the lookup compares G_PASS with when the password did not verify: never a stored value,
// since every stored one begins with "$argon2id$".
constexpr std::string_view kNoStoredPassword = "!";

std::string noTicketReason(const Caller& caller) {
    std::string reason = "statement refused: it touches a member's rows and no valid ticket of that member came "
                         "with it; log in again with the member's ID and password";
    if (caller.expiredTicket)
        reason += " (a ticket that came has expired)";
    if (caller.foreignTicket)
        reason += " (a ticket that came was not issued by this service or was altered)";
    return reason;
}

} // namespace

bool Caller::holds(const AdmittedStatement& statement) const {
    return std::any_of(members.begin(), members.end(), [&](const MemberClaim& m) {
        return (!statement.memberId || *statement.memberId == m.id) &&
               (!statement.memberCount || *statement.memberCount == m.count);
    });
}

MemberGuard::MemberGuard(TicketKey key, std::chrono::seconds ticketLifetime)
    : m_tickets(key, ticketLifetime)
    , m_verifier(std::max(2u, std::thread::hardware_concurrency() / 2)) {}

Caller MemberGuard::caller(const protocol::Request& request) const {
    Caller caller;
    caller.address = request.peer;
    for (const std::string& ticket : request.tickets) {
        const TicketCheck check = m_tickets.check(ticket);
        if (check.state == TicketState::Valid)
            caller.members.push_back(check.member);
        caller.expiredTicket |= check.state == TicketState::Expired;
        caller.foreignTicket |= check.state == TicketState::Forged;
    }
    return caller;
}

void MemberGuard::authorize(const AdmittedStatement& statement, const Caller& caller) const {
    const bool needsTicket = statement.rule == GuardRule::Member || statement.rule == GuardRule::Profile;
    if (needsTicket && !caller.holds(statement))
        throw GateRefusal(noTicketReason(caller));
}

void MemberGuard::slowDownGuessing(const AdmittedStatement& statement, const Caller& caller) {
    if (statement.rule != GuardRule::Login)
        return;
    const auto delay = m_throttle.delayFor(*statement.memberId, caller.address);
    if (delay > FailureThrottle::Clock::duration::zero())
        std::this_thread::sleep_for(delay);
}

protocol::ResultSet MemberGuard::open(Database& db, const AdmittedStatement& statement, std::uint32_t fetchLimit,
                                      const Caller& caller, std::vector<protocol::IssuedTicket>& issued) {
    switch (statement.rule) {
    case GuardRule::Login:
        return login(db, statement, fetchLimit, caller, issued);
    default:
        return shown(statement, caller, db.query(statement.sql, statement.params, fetchLimit));
    }
}

bool MemberGuard::blocks(const AdmittedStatement& statement) {
    return statement.rule == GuardRule::Login || statement.rule == GuardRule::Register ||
           statement.rule == GuardRule::Profile;
}

protocol::ResultSet MemberGuard::shown(const AdmittedStatement& statement, const Caller& caller,
                                       protocol::ResultSet rows) const {
    if (statement.rule != GuardRule::Masked)
        return rows;
    return caller.holds(statement) ? withoutPasswords(rows) : onlyMemberIds(rows);
}

// The row is found by ID; the password is verified here, against the stored hash, and the shape's
// own Select then runs with G_PASS compared to that hash, so it answers exactly the row verified.
protocol::ResultSet MemberGuard::login(Database& db, const AdmittedStatement& statement, std::uint32_t fetchLimit,
                                       const Caller& caller, std::vector<protocol::IssuedTicket>& issued) {
    const std::string& id = *statement.memberId;
    const std::string presented = statement.params.at(*statement.passwordParam).value;
    const protocol::ResultSet member =
        db.query("SELECT G_COUNT, G_PASS FROM GOGAEK WHERE G_ID = $1", {BoundParam{ParamKind::Text, id}}, 1);

    std::string compareWith(kNoStoredPassword);
    std::optional<MemberClaim> proven;
    if (member.rowCount() == 1) {
        const protocol::Value countCell = member.value(0, 0), storedCell = member.value(0, 1);
        const auto* stored = std::get_if<std::string_view>(&storedCell);
        const auto* count = std::get_if<std::int64_t>(&countCell);
        const PasswordCheck check = stored ? m_verifier.check(id, presented, *stored) : PasswordCheck::Unusable;
        if (check == PasswordCheck::Unusable) {
            logLine(kLog, "refused a login: the member's stored password is not an Argon2id hash "
                          "(run faxdb migrate-passwords, or set the password again)");
            throw GateRefusal("statement refused: this member's stored password cannot be checked; the operator "
                              "must set it again");
        }
        if (check == PasswordCheck::Match && count) {
            compareWith = std::string(*stored);
            proven = MemberClaim{id, *count};
        }
    }
    if (!proven && m_throttle.recordFailure(id, caller.address))
        logLine(kLog, "wrong passwords: " + std::to_string(FailureThrottle::kFailures) +
                          " within a minute for one member or from " + caller.address +
                          "; its lookups are answered after a second");

    AdmittedStatement verified = statement;
    verified.params[*statement.passwordParam].value = compareWith;
    protocol::ResultSet rows = db.query(verified.sql, verified.params, fetchLimit);
    if (!proven || rows.rowCount() == 0)
        return rows;
    issue(*proven, issued);
    return withPresentedPassword(std::move(rows), presented);
}

void MemberGuard::hashStoredPassword(AdmittedStatement& statement) const {
    if (statement.rule != GuardRule::Register && statement.rule != GuardRule::Profile)
        return;
    std::string& password = statement.params.at(*statement.passwordParam).value;
    password = hashPassword(password);
}

void MemberGuard::afterExecute(const AdmittedStatement& statement, std::int64_t changed, const Caller& caller,
                               std::vector<protocol::IssuedTicket>& issued) const {
    if (changed <= 0)
        return;
    if (statement.rule == GuardRule::Register) {
        issue({*statement.memberId, *statement.memberCount}, issued);
    } else if (statement.rule == GuardRule::Profile) {
        for (const MemberClaim& m : caller.members)
            if (m.id == *statement.memberId)
                return issue(m, issued);
    }
}

void MemberGuard::issue(const MemberClaim& member, std::vector<protocol::IssuedTicket>& issued) const {
    const TicketBook::Issued t = m_tickets.issue(member);
    issued.push_back({t.ticket, t.expiresAt});
}

} // namespace server
