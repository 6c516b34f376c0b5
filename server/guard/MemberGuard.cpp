#include "server/guard/MemberGuard.h"

#include "server/common/Log.h"
#include "server/guard/MemberRows.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <thread>

// GCC 12 takes the coroutine frames' own operator delete for a mismatch with the aligned allocation
// it inlined from their operator new, depending on how much of this file it inlines.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace server {
namespace {

constexpr std::string_view kLog = "guard";
// A password no stored G_PASS equals, since every stored one begins with "$argon2id$".
constexpr std::string_view kNoStoredPassword = "!";
constexpr std::string_view kCountColumn = "G_COUNT";
constexpr std::string_view kPasswordColumn = "G_PASS";
// Every column of the member's row, so that it serves the check, the ticket and the answer.
const std::string kMemberRow = "SELECT * FROM GOGAEK WHERE G_ID = $1";

std::string noTicketReason(const Caller& caller) {
    std::string reason = "statement refused: it touches a member's rows and no valid ticket of that member came "
                         "with it; log in again with the member's ID and password";
    if (caller.expiredTicket)
        reason += " (a ticket that came has expired)";
    if (caller.foreignTicket)
        reason += " (a ticket that came was not issued by this service or was altered)";
    return reason;
}

bool storesPassword(const AdmittedStatement& statement) {
    return statement.rule == GuardRule::Register || statement.rule == GuardRule::Profile;
}

asio::awaitable<void> runWork(std::function<void()> work) {
    work();
    co_return;
}

} // namespace

bool Caller::holds(const AdmittedStatement& statement) const {
    return std::any_of(members.begin(), members.end(), [&](const MemberClaim& m) {
        return (!statement.memberId || *statement.memberId == m.id) &&
               (!statement.memberCount || *statement.memberCount == m.count);
    });
}

// Each Argon2 run takes a core and 32 MiB: half the cores at once, at least two.
MemberGuard::MemberGuard(TicketKey key, std::chrono::seconds ticketLifetime)
    : m_tickets(key, ticketLifetime)
    , m_verifier(std::max(2u, std::thread::hardware_concurrency() / 2))
    , m_passwordThreadCount(std::max(2u, std::thread::hardware_concurrency() / 2)) {}

MemberGuard::~MemberGuard() = default;

Caller MemberGuard::caller(const protocol::Request& request) const {
    Caller caller;
    caller.address = request.peer;
    for (const std::string& ticket : request.tickets) {
        // A client keeps the tickets of its lookups, mostly of one member: once one of them proved
        // that member, the digests of the others are not worth computing.
        const auto provenAlready = [&](const MemberClaim& m) { return TicketBook::claims(ticket, m); };
        if (std::any_of(caller.members.begin(), caller.members.end(), provenAlready))
            continue;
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

asio::awaitable<void> MemberGuard::onPasswordThreads(std::function<void()> work) {
    // A service whose members are all verified already never starts them.
    std::call_once(m_passwordThreadsStarted, [this] { m_passwordThreads.emplace(m_passwordThreadCount); });
    // Built before the co_await: GCC 12 destroys some temporaries of a co_await expression twice.
    auto run = runWork(std::move(work));
    co_await asio::co_spawn(*m_passwordThreads, std::move(run), asio::use_awaitable);
}

asio::awaitable<protocol::ResultSet> MemberGuard::login(Backend& backend, const AdmittedStatement& statement,
                                                        const Caller& caller,
                                                        std::vector<protocol::IssuedTicket>& issued) {
    const std::string& id = *statement.memberId;
    const std::string& presented = statement.params.at(*statement.passwordParam).value;
    // Before the statement: a slowed guess holds no database connection while it waits.
    if (const auto delay = m_throttle.delayFor(id, caller.address); delay > delay.zero()) {
        asio::steady_timer wait(co_await asio::this_coro::executor, delay);
        co_await wait.async_wait(asio::use_awaitable);
    }
    const std::vector<BoundParam> byId{BoundParam{ParamKind::Text, id}};
    const protocol::ResultSet member = co_await backend.query({kMemberRow, byId}, 1);
    const std::vector<protocol::Column>* columns = co_await answerColumns(backend, statement);
    std::optional<MemberClaim> proven;
    if (verifiedBefore(statement, member))
        proven = provenBy(member, id, presented);
    else
        co_await onPasswordThreads([&] { proven = provenBy(member, id, presented); });
    if (!proven) {
        if (m_throttle.recordFailure(id, caller.address))
            logLine(kLog, "wrong passwords: " + std::to_string(FailureThrottle::kFailures) +
                              " within a minute for one member or from " + caller.address +
                              "; its lookups are answered after a second");
        co_return protocol::ResultSet(*columns);
    }
    std::optional<protocol::ResultSet> answer = answerFromRows(member, *columns, presented);
    if (!answer) {
        logLine(kLog, "refused a login: its shape selects more than the columns of GOGAEK; a login shape of the "
                      "allow-list may select only them");
        throw GateRefusal("statement refused: the server cannot answer this lookup; the operator must correct "
                          "the allow-list");
    }
    issue(*proven, issued);
    co_return std::move(*answer);
}

// The columns are those of the shape, not of a member: learned once per shape from its own Select
// with a password no stored value equals.
asio::awaitable<const std::vector<protocol::Column>*> MemberGuard::answerColumns(Backend& backend,
                                                                                 const AdmittedStatement& statement) {
    {
        const std::lock_guard lock(m_answerMutex);
        if (const auto found = m_answerColumns.find(statement.shapeKey); found != m_answerColumns.end())
            co_return &found->second; // the map never shrinks
    }
    std::vector<BoundParam> params = statement.params;
    params[*statement.passwordParam] = BoundParam{ParamKind::Text, std::string(kNoStoredPassword)};
    protocol::ResultSet none = co_await backend.query({statement.sql, params}, 1);
    const std::lock_guard lock(m_answerMutex);
    co_return &m_answerColumns.try_emplace(statement.shapeKey, none.columns()).first->second;
}

bool MemberGuard::verifiedBefore(const AdmittedStatement& statement, const protocol::ResultSet& member) {
    if (member.rowCount() == 0)
        return true;
    const protocol::Value storedCell = member.value(0, member.columnIndex(kPasswordColumn).value());
    const auto* stored = std::get_if<std::string_view>(&storedCell);
    return !stored ||
           m_verifier.remembers(*statement.memberId, statement.params.at(*statement.passwordParam).value, *stored);
}

std::optional<MemberClaim> MemberGuard::provenBy(const protocol::ResultSet& member, const std::string& id,
                                                 std::string_view presented) {
    if (member.rowCount() == 0)
        return std::nullopt;
    const protocol::Value countCell = member.value(0, member.columnIndex(kCountColumn).value());
    const protocol::Value storedCell = member.value(0, member.columnIndex(kPasswordColumn).value());
    const auto* stored = std::get_if<std::string_view>(&storedCell);
    const auto* count = std::get_if<std::int64_t>(&countCell);
    const PasswordCheck check = stored ? m_verifier.check(id, presented, *stored) : PasswordCheck::Unusable;
    if (check == PasswordCheck::Unusable) {
        logLine(kLog, "refused a login: the member's stored password is not an Argon2id hash "
                      "(run faxdb migrate-passwords, or set the password again)");
        throw GateRefusal("statement refused: this member's stored password cannot be checked; the operator "
                          "must set it again");
    }
    if (check != PasswordCheck::Match || !count)
        return std::nullopt;
    return MemberClaim{id, *count};
}

protocol::ResultSet MemberGuard::shown(const AdmittedStatement& statement, const Caller& caller,
                                       protocol::ResultSet rows) const {
    if (statement.rule != GuardRule::Masked)
        return rows;
    return caller.holds(statement) ? withoutPasswords(rows) : onlyMemberIds(rows);
}

asio::awaitable<void> MemberGuard::hashStoredPasswords(std::span<AdmittedStatement> statements) {
    for (AdmittedStatement& statement : statements) {
        if (!storesPassword(statement))
            continue;
        std::string& password = statement.params.at(*statement.passwordParam).value;
        co_await onPasswordThreads([&password] { password = hashPassword(password); });
    }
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
