/*
 * Decides who may touch a member's rows and what they get to see. caller() turns a request's
 * tickets into proven members, and authorize, open and afterExecute judge an admitted statement
 * against that result by its rule. A login checks the password here against the stored hash and
 * earns a ticket; new passwords are hashed by hashStoredPassword, which has to run before the
 * statement does. Logins share the password verifier, the failure throttle and a cache of answer
 * columns guarded by m_answerMutex.
 */
#include "server/db/MemberGuard.h"

#include "server/common/Log.h"
#include "server/guard/MemberRows.h"

#include <algorithm>
#include <thread>

namespace server {
namespace {

constexpr std::string_view kLog = "guard";
// A password no stored G_PASS equals, since every stored one begins with "$argon2id$".
constexpr std::string_view kNoStoredPassword = "!";
constexpr std::string_view kCountColumn = "G_COUNT";
constexpr std::string_view kPasswordColumn = "G_PASS";
// Every column of the member's row, so that it serves the check, the ticket and the answer.
const std::string kMemberRow = "SELECT * FROM GOGAEK WHERE G_ID = $1";

// Both hints can appear together, since a request may bring several tickets.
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

// A field the statement leaves out matches any member, but the fields it has must match one and
// the same claim. With claims (a, 1) and (b, 2), a statement for a and 2 is not held. A caller
// without a proven member holds nothing, even if the statement names neither field.
bool Caller::holds(const AdmittedStatement& statement) const {
    return std::any_of(members.begin(), members.end(), [&](const MemberClaim& m) {
        return (!statement.memberId || *statement.memberId == m.id) &&
               (!statement.memberCount || *statement.memberCount == m.count);
    });
}

// The verifier is given half the hardware threads but at least 2: 16 threads give 8, and 0, which
// the library returns when it cannot tell, gives 2.
MemberGuard::MemberGuard(TicketKey key, std::chrono::seconds ticketLifetime)
    : m_tickets(key, ticketLifetime)
    , m_verifier(std::max(2u, std::thread::hardware_concurrency() / 2)) {}

// A bad ticket does not fail the request here. It only sets a flag that noTicketReason uses if the
// statement is refused later, so one valid ticket among expired ones is enough.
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
        // Accumulated with |= so that a later valid ticket does not erase the hint.
        caller.expiredTicket |= check.state == TicketState::Expired;
        caller.foreignTicket |= check.state == TicketState::Forged;
    }
    return caller;
}

// Only Member and Profile statements are refused for want of a ticket. Masked ones pass and have
// their rows reduced in shown.
void MemberGuard::authorize(const AdmittedStatement& statement, const Caller& caller) const {
    const bool needsTicket = statement.rule == GuardRule::Member || statement.rule == GuardRule::Profile;
    if (needsTicket && !caller.holds(statement))
        throw GateRefusal(noTicketReason(caller));
}

// Only works out the wait, which is zero for anything but a login; slowDownGuessing is what
// sleeps. A Login statement must carry a memberId, since it is dereferenced unchecked.
FailureThrottle::Clock::duration MemberGuard::guessingDelay(const AdmittedStatement& statement, const Caller& caller) {
    if (statement.rule != GuardRule::Login)
        return FailureThrottle::Clock::duration::zero();
    return m_throttle.delayFor(*statement.memberId, caller.address);
}

// Blocks the calling thread for the whole delay, so anything it holds, such as a leased
// connection, stays held meanwhile.
void MemberGuard::slowDownGuessing(const AdmittedStatement& statement, const Caller& caller) {
    const auto delay = guessingDelay(statement, caller);
    if (delay > FailureThrottle::Clock::duration::zero())
        std::this_thread::sleep_for(delay);
}

// Tickets earned by a login are appended to issued. fetchLimit does not apply to logins, which
// read one member row.
protocol::ResultSet MemberGuard::open(Database& db, const AdmittedStatement& statement, std::uint32_t fetchLimit,
                                      const Caller& caller, std::vector<protocol::IssuedTicket>& issued) {
    switch (statement.rule) {
    case GuardRule::Login:
        return login(db, statement, caller, issued);
    default:
        return shown(statement, caller, db.query(statement.sql, statement.params, fetchLimit));
    }
}

// True for the rules whose handling involves password work: Login verifies one, Register and
// Profile hash one.
bool MemberGuard::blocks(const AdmittedStatement& statement) {
    return statement.rule == GuardRule::Login || statement.rule == GuardRule::Register ||
           statement.rule == GuardRule::Profile;
}

// Only Masked results are changed: a caller holding the statement gets the rows without passwords,
// others just the member IDs.
protocol::ResultSet MemberGuard::shown(const AdmittedStatement& statement, const Caller& caller,
                                       protocol::ResultSet rows) const {
    if (statement.rule != GuardRule::Masked)
        return rows;
    return caller.holds(statement) ? withoutPasswords(rows) : onlyMemberIds(rows);
}

// One statement per login: the member's whole row by ID. The password is verified against its
// G_PASS and the answer is made from it in the columns of the shape's own Select.
protocol::ResultSet MemberGuard::login(Database& db, const AdmittedStatement& statement, const Caller& caller,
                                       std::vector<protocol::IssuedTicket>& issued) {
    const Read row = memberRowRead(statement);
    const protocol::ResultSet member = db.query(row.sql, row.params, 1);
    // The first login of a shape costs one more query to learn its columns. No lock is held during
    // that query, so two first logins may both run it.
    const std::vector<protocol::Column>* columns = knownColumns(statement);
    if (!columns) {
        const Read probe = columnsRead(statement);
        columns = &rememberColumns(statement, db.query(probe.sql, probe.params, 1).columns());
    }
    return loginAnswer(statement, caller, member, *columns, issued);
}

MemberGuard::Read MemberGuard::memberRowRead(const AdmittedStatement& statement) const {
    return {kMemberRow, {BoundParam{ParamKind::Text, *statement.memberId}}};
}

// Tells from the member's row whether loginAnswer can do without a fresh password check: there is
// no such member, the stored password is not text, or the verifier remembers this combination. The
// row must contain G_PASS, so it should come from memberRowRead.
bool MemberGuard::answersQuickly(const AdmittedStatement& statement, const protocol::ResultSet& member) {
    if (member.rowCount() == 0)
        return true;
    const protocol::Value storedCell = member.value(0, member.columnIndex(kPasswordColumn).value());
    const auto* stored = std::get_if<std::string_view>(&storedCell);
    return !stored ||
           m_verifier.remembers(*statement.memberId, statement.params.at(*statement.passwordParam).value, *stored);
}

// An unknown member and a wrong password take the same path: both count as a failure and return an
// empty set with the shape's columns, so the answer does not tell them apart. A stored password
// that cannot be checked leaves earlier, by the exception from provenBy.
protocol::ResultSet MemberGuard::loginAnswer(const AdmittedStatement& statement, const Caller& caller,
                                             const protocol::ResultSet& member,
                                             const std::vector<protocol::Column>& columns,
                                             std::vector<protocol::IssuedTicket>& issued) {
    const std::string& id = *statement.memberId;
    const std::string& presented = statement.params.at(*statement.passwordParam).value;
    const std::optional<MemberClaim> proven = provenBy(member, id, presented);
    if (!proven) {
        if (m_throttle.recordFailure(id, caller.address))
            logLine(kLog, "wrong passwords: " + std::to_string(FailureThrottle::kFailures) +
                              " within a minute for one member or from " + caller.address +
                              "; its lookups are answered after a second");
        return protocol::ResultSet(columns);
    }
    // The password the caller presented is passed along because the row holds only its hash.
    std::optional<protocol::ResultSet> answer = answerFromRows(member, columns, presented);
    if (!answer) {
        logLine(kLog, "refused a login: its shape selects more than the columns of GOGAEK; a login shape of the "
                      "allow-list may select only them");
        throw GateRefusal("statement refused: the server cannot answer this lookup; the operator must correct "
                          "the allow-list");
    }
    // Issued last, so a login refused above leaves no ticket behind.
    issue(*proven, issued);
    return std::move(*answer);
}

// Returns the claim only for a matching password. No row or a mismatch gives nullopt, while a
// stored value that cannot be checked throws GateRefusal and so is not recorded as a wrong guess.
std::optional<MemberClaim> MemberGuard::provenBy(const protocol::ResultSet& member, const std::string& id,
                                                 std::string_view presented) {
    if (member.rowCount() == 0)
        return std::nullopt;
    // The cells are kept in named variables because get_if returns pointers into them.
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
    // A match without an integer G_COUNT proves nothing, as the claim needs that number.
    if (check != PasswordCheck::Match || !count)
        return std::nullopt;
    return MemberClaim{id, *count};
}

// The columns are those of the shape, not of a member: learned once per shape from its own Select
// with a password no stored value equals.
const std::vector<protocol::Column>* MemberGuard::knownColumns(const AdmittedStatement& statement) {
    // The lock covers only the lookup. The caller uses the pointer after it is released, so
    // entries must not be removed or changed once stored.
    const std::lock_guard lock(m_answerMutex);
    const auto found = m_answerColumns.find(statement.shapeKey);
    return found == m_answerColumns.end() ? nullptr : &found->second; // the map never shrinks
}

// Keeps the shape's own SQL and swaps just the password: parameters ("m1", "pw") with
// passwordParam 1 become ("m1", "!"). The query is run for its columns, not for rows.
MemberGuard::Read MemberGuard::columnsRead(const AdmittedStatement& statement) const {
    std::vector<BoundParam> params = statement.params;
    params[*statement.passwordParam] = BoundParam{ParamKind::Text, std::string(kNoStoredPassword)};
    return {statement.sql, std::move(params)};
}

const std::vector<protocol::Column>& MemberGuard::rememberColumns(const AdmittedStatement& statement,
                                                                  std::vector<protocol::Column> columns) {
    const std::lock_guard lock(m_answerMutex);
    // try_emplace keeps an existing entry, so when two logins learned the same shape, both use the
    // first one's columns and earlier pointers stay good.
    return m_answerColumns.try_emplace(statement.shapeKey, std::move(columns)).first->second;
}

// Overwrites the plain password in the statement's parameters with its hash. Call it once per
// statement: a second call would hash the hash, and the member's real password would no longer
// match.
void MemberGuard::hashStoredPassword(AdmittedStatement& statement) const {
    if (statement.rule != GuardRule::Register && statement.rule != GuardRule::Profile)
        return;
    std::string& password = statement.params.at(*statement.passwordParam).value;
    password = hashPassword(password);
}

void MemberGuard::afterExecute(const AdmittedStatement& statement, std::int64_t changed, const Caller& caller,
                               std::vector<protocol::IssuedTicket>& issued) const {
    // A statement that changed no row earns no ticket.
    if (changed <= 0)
        return;
    if (statement.rule == GuardRule::Register) {
        // A new member has no ticket yet, so the claim is built from the ID and count in the
        // statement itself.
        issue({*statement.memberId, *statement.memberCount}, issued);
    } else if (statement.rule == GuardRule::Profile) {
        // The claim comes from the caller's own ticket, count included, and is issued anew.
        // Without a claim for this member nothing is added.
        for (const MemberClaim& m : caller.members)
            if (m.id == *statement.memberId)
                return issue(m, issued);
    }
}

// Appends and leaves earlier entries alone, so one list can collect the tickets of several
// statements.
void MemberGuard::issue(const MemberClaim& member, std::vector<protocol::IssuedTicket>& issued) const {
    const TicketBook::Issued t = m_tickets.issue(member);
    issued.push_back({t.ticket, t.expiresAt});
}

} // namespace server
