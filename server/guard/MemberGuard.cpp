/*
 * Decides what a request may do with member rows and on what proof. caller() turns the request's
 * tickets into claims and counter numbers, and authorize() measures a statement against them.
 * login() proves a password itself and earns a ticket. hashStoredPasswords() has to run before a
 * registration or profile change is executed and afterExecute() after it, because the second tags
 * the hash that the first wrote into the statement. login(), isCurrent() and afterExecute() share
 * m_stored, the record of each member's password as last seen, against which member tickets are
 * checked.
 */
#include "server/guard/MemberGuard.h"

#include "server/common/Log.h"
#include "server/gate/AllowList.h"
#include "server/guard/MemberRows.h"

#include <algorithm>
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
const std::string kStoredPassword = "SELECT G_PASS FROM GOGAEK WHERE G_ID = $1";
// The member counter's step as the allow-list has it; its places are the counter's name, then the
// value it moves from.
constexpr std::string_view kCounterStep = "public: Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where "
                                          "(TABLE_NAME = {text}) and (MAX_COUNT = {integer})";
// MAXTABLEDB is keyed by TABLE_NAME, so the step's shape alone does not say which counter moved;
// afterExecute() compares the first parameter with this name before it hands out a number.
constexpr std::string_view kMemberCounter = "GOGAEK";

// Adds one clause for each flag that is set, so a caller who sent both an expired and an altered
// ticket reads both reasons.
std::string noTicketReason(const Caller& caller) {
    std::string reason = "statement refused: it touches a member's rows and no valid ticket of that member came "
                         "with it; log in again with the member's ID and password";
    if (caller.expiredTicket)
        reason += " (a ticket that came has expired)";
    if (caller.foreignTicket)
        reason += " (a ticket that came was not issued by this service or was altered)";
    if (caller.outdatedTicket)
        reason += " (a ticket that came was issued before the member's password was last set)";
    return reason;
}

// The member sees these as they stand.
std::string registrationRefusal(RegistrationLimit::Verdict verdict) {
    // Call this with refusals only: any verdict but AddressFull, Taken included, gets the general
    // text below.
    if (verdict == RegistrationLimit::Verdict::AddressFull)
        return "[회원등록 제한] 같은 곳에서 한 시간에 등록할 수 있는 회원 수를 넘었습니다. 한 시간 뒤에 다시 "
               "등록하시기 바랍니다.";
    return "[회원등록 제한] 지금은 신규 회원등록이 많아 받을 수 없습니다. 잠시 뒤에 다시 등록하시기 바랍니다.";
}

// Empty both when there is no row and when G_PASS holds no text, such as null; login() looks at
// rowCount() first to tell the two apart. The view is used after the local cell is gone, so
// callers keep the result set alive as long as they use it.
std::optional<std::string_view> storedPasswordOf(const protocol::ResultSet& member) {
    if (member.rowCount() == 0)
        return std::nullopt;
    const protocol::Value cell = member.value(0, member.columnIndex(kPasswordColumn).value());
    const auto* stored = std::get_if<std::string_view>(&cell);
    return stored ? std::optional(*stored) : std::nullopt;
}

// hashStoredPasswords() and afterExecute() both select by this test, so each statement whose
// password is hashed is also one whose hash is tagged.
bool storesPassword(const AdmittedStatement& statement) {
    return statement.rule == GuardRule::Register || statement.rule == GuardRule::Profile;
}

} // namespace

// ID and number must match within one claim; a field the statement does not name is not compared.
// With the claims (a, 1) and (b, 2), a statement naming a and 2 is not held. A caller without
// claims holds nothing.
bool Caller::holds(const AdmittedStatement& statement) const {
    return std::any_of(members.begin(), members.end(), [&](const MemberClaim& m) {
        return (!statement.memberId || *statement.memberId == m.id) &&
               (!statement.memberCount || *statement.memberCount == m.count);
    });
}

// Each Argon2 run takes a core and 32 MiB: half the cores at once, at least two.
MemberGuard::MemberGuard(TicketKey key, std::chrono::seconds ticketLifetime, RegistrationLimits registrations)
    : m_tickets(key, ticketLifetime)
    , m_verifier(std::max(2u, std::thread::hardware_concurrency() / 2))
    , m_passwordThreads(std::max(2u, std::thread::hardware_concurrency() / 2))
    , m_registrations(registrations) {
    // The step goes through the allow-list's own parser, so its keys can be compared with the
    // shapeKey of admitted statements. at(0) throws if the text yields no shape, which stops
    // construction instead of leaving a step that is never recognised.
    const AllowList step = AllowList::fromText(kCounterStep);
    m_counterStep = step.shapes().at(0).shapeKey;
}

MemberGuard::~MemberGuard() = default;

// A bad ticket is not refused here: it only sets a flag, and authorize() refuses later if the
// statement needed a ticket. A request with one expired and one good ticket therefore still works.
asio::awaitable<Caller> MemberGuard::caller(Backend& backend, const protocol::Request& request) {
    Caller caller;
    caller.address = request.peer;
    for (const std::string& ticket : request.tickets) {
        // A client keeps the tickets of its lookups, mostly of one member: once one of them proved
        // that member, the digests of the others are not worth computing.
        const auto provenAlready = [&](const MemberClaim& m) { return TicketBook::claims(ticket, m); };
        if (std::any_of(caller.members.begin(), caller.members.end(), provenAlready))
            continue;
        const TicketCheck check = m_tickets.check(ticket);
        // Or-ed in, so that a later good ticket does not erase what an earlier one reported.
        caller.expiredTicket |= check.state == TicketState::Expired;
        caller.foreignTicket |= check.state == TicketState::Forged;
        if (check.state != TicketState::Valid)
            continue;
        // A number ticket stands for a counter value and not for a member's password, so there is
        // no stored hash to compare it with.
        if (check.kind == TicketKind::Number)
            caller.numbers.push_back(check.member.count);
        else if (co_await isCurrent(backend, check))
            caller.members.push_back(check.member);
        else
            caller.outdatedTicket = true;
    }
    co_return caller;
}

asio::awaitable<bool> MemberGuard::isCurrent(Backend& backend, const TicketCheck& ticket) {
    // Two levels: the outer one empty means nothing recent is remembered and the row must be read;
    // the inner one empty means the member was seen without a password that could be tagged.
    std::optional<std::optional<PasswordTag>> tag = m_stored.recent(ticket.member.id);
    if (!tag) {
        // Taken before the query, so that a password change recorded by afterExecute() while the
        // read is under way carries the later time.
        const auto readAt = StoredPasswords::Clock::now();
        const std::vector<BoundParam> byId{BoundParam{ParamKind::Text, ticket.member.id}};
        const protocol::ResultSet row = co_await backend.query({kStoredPassword, byId}, 1);
        const std::optional<std::string_view> stored = storedPasswordOf(row);
        // The conditional yields an optional tag, so even nullopt fills the outer level; *tag
        // below is valid for a member without a row too.
        tag = stored ? std::optional(m_tickets.tagOf(*stored)) : std::nullopt;
        m_stored.saw(ticket.member.id, *tag, readAt);
    }
    co_return *tag == ticket.passwordTag;
}

// The parameter kinds are checked along with the shape because afterExecute() converts the second
// value to a number.
bool MemberGuard::isCounterStep(const AdmittedStatement& statement) const {
    return std::find(m_counterStep.begin(), m_counterStep.end(), statement.shapeKey) != m_counterStep.end() &&
           statement.params.size() == 2 && statement.params[0].kind == ParamKind::Text &&
           statement.params[1].kind == ParamKind::Integer;
}

// Masked statements pass without a ticket, since shown() cuts their rows instead. A Register
// statement must carry memberCount, which is read below without a test.
void MemberGuard::authorize(const AdmittedStatement& statement, const Caller& caller) const {
    const bool needsTicket = statement.rule == GuardRule::Member || statement.rule == GuardRule::Profile;
    if (needsTicket && !caller.holds(statement))
        throw GateRefusal(noTicketReason(caller));
    if (statement.rule != GuardRule::Register)
        return;
    // A number the counter did not hand this client is another's: taking it would fail theirs.
    if (std::find(caller.numbers.begin(), caller.numbers.end(), *statement.memberCount) == caller.numbers.end())
        throw GateRefusal("statement refused: a new member takes the number the member counter handed this client "
                          "(its Select of MAX_COUNT, then its Update of MAXTABLEDB), and this registration carries "
                          "another");
    // Last on purpose: a registration refused for its number has not used up any of the limit.
    if (const auto verdict = m_registrations.take(caller.address); verdict != RegistrationLimit::Verdict::Taken)
        throw GateRefusal(registrationRefusal(verdict));
}

// A wrong password gets the same answer as an unknown ID: no rows, in the columns of the shape. A
// refusal is thrown only when no turn is near, the stored password cannot be checked or the shape
// cannot be answered from the row.
asio::awaitable<protocol::ResultSet> MemberGuard::login(Backend& backend, const AdmittedStatement& statement,
                                                        const Caller& caller,
                                                        std::vector<protocol::IssuedTicket>& issued) {
    const std::string& id = *statement.memberId;
    const std::string& presented = statement.params.at(*statement.passwordParam).value;
    const std::vector<BoundParam> byId{BoundParam{ParamKind::Text, id}};
    const auto readAt = StoredPasswords::Clock::now();
    const protocol::ResultSet member = co_await backend.query({kMemberRow, byId}, 1);
    // Needed before the row is examined, because the empty answers carry these columns too.
    const std::vector<protocol::Column>* columns = co_await answerColumns(backend, statement);
    // An ID without a row costs no verification and proves nothing (which IDs exist is public).
    if (member.rowCount() == 0)
        co_return protocol::ResultSet(*columns);
    const std::optional<std::string_view> stored = storedPasswordOf(member);
    m_stored.saw(id, stored ? std::optional(m_tickets.tagOf(*stored)) : std::nullopt, readAt);
    // The turn comes before the verification, so its wait is the same for a right and a wrong
    // password; a waiting lookup holds no database connection.
    std::optional<FailureThrottle::Turn> turn = m_throttle.take(id, caller.address);
    if (!turn)
        throw GateRefusal("statement refused: wrong passwords for this member are too many; its lookups take turns "
                          "and none is free soon; try again in a minute");
    if (turn->wait() > FailureThrottle::Clock::duration::zero()) {
        // The timer suspends the coroutine, so the thread can serve other work during the wait.
        asio::steady_timer wait(co_await asio::this_coro::executor, turn->wait());
        co_await wait.async_wait(asio::use_awaitable);
    }
    std::optional<MemberClaim> proven;
    // A remembered result is cheap enough for the event loop. Otherwise the work joins the
    // address's own queue, where verifications of one address run one after another. The captured
    // references stay valid because this frame waits for the work to end. If provenBy() throws,
    // the turn is dropped unsettled.
    if (verifiedBefore(statement, member))
        proven = provenBy(member, id, presented);
    else
        co_await m_passwordThreads.run(caller.address, [&] { proven = provenBy(member, id, presented); });
    if (!proven) {
        // failed() is true just once as the count reaches kLogAt, so a long run of guesses does
        // not flood the log.
        if (turn->failed())
            logLine(kLog, "wrong passwords: " + std::to_string(FailureThrottle::kLogAt) +
                              " within 15 minutes for one member or from " + caller.address +
                              "; the lookups after them take turns, one a second");
        co_return protocol::ResultSet(*columns);
    }
    // Settled before the answer is built: the password was right, even if the shape then proves
    // unanswerable.
    turn->succeeded();
    // G_PASS is answered with the password the client sent, so the stored hash stays here.
    std::optional<protocol::ResultSet> answer = answerFromRows(member, *columns, presented);
    if (!answer) {
        logLine(kLog, "refused a login: its shape selects more than the columns of GOGAEK; a login shape of the "
                      "allow-list may select only them");
        throw GateRefusal("statement refused: the server cannot answer this lookup; the operator must correct "
                          "the allow-list");
    }
    // *stored is present here, since provenBy() gives a claim only after checking a text G_PASS.
    issue(*proven, *stored, issued);
    co_return std::move(*answer);
}

// The columns are those of the shape, not of a member: learned once per shape from its own Select
// with a password no stored value equals.
asio::awaitable<const std::vector<protocol::Column>*> MemberGuard::answerColumns(Backend& backend,
                                                                                 const AdmittedStatement& statement) {
    {
        // The lock ends with this block, so the mutex is not held while the query below suspends
        // the coroutine.
        const std::lock_guard lock(m_answerMutex);
        if (const auto found = m_answerColumns.find(statement.shapeKey); found != m_answerColumns.end())
            co_return &found->second; // the map never shrinks
    }
    std::vector<BoundParam> params = statement.params;
    params[*statement.passwordParam] = BoundParam{ParamKind::Text, std::string(kNoStoredPassword)};
    protocol::ResultSet none = co_await backend.query({statement.sql, params}, 1);
    const std::lock_guard lock(m_answerMutex);
    // Two first lookups of one shape may both run the query; try_emplace keeps the earlier entry
    // and both get its address. Growth of the map does not move its elements, so the pointer stays
    // good.
    co_return &m_answerColumns.try_emplace(statement.shapeKey, none.columns()).first->second;
}

// Also true when there is nothing to compute: no row, or a G_PASS that is not text, which
// provenBy() refuses at once.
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
    // A G_PASS that is not text is treated like a hash that cannot be read: it throws, and so is
    // not counted as a wrong password.
    const PasswordCheck check = stored ? m_verifier.check(id, presented, *stored) : PasswordCheck::Unusable;
    if (check == PasswordCheck::Unusable) {
        logLine(kLog, "refused a login: the member's stored password is not an Argon2id hash "
                      "(run faxdb migrate-passwords, or set the password again)");
        throw GateRefusal("statement refused: this member's stored password cannot be checked; the operator "
                          "must set it again");
    }
    if (check != PasswordCheck::Match || !count)
        return std::nullopt;
    // The number comes from the row and not from the request, so holds() can later match
    // statements that name the member by number.
    return MemberClaim{id, *count};
}

protocol::ResultSet MemberGuard::shown(const AdmittedStatement& statement, const Caller& caller,
                                       protocol::ResultSet rows) const {
    if (statement.rule != GuardRule::Masked)
        return rows;
    // Even the member's own ticket does not show the hash; it only brings back the other cells.
    return caller.holds(statement) ? withoutPasswords(rows) : onlyMemberIds(rows);
}

// Overwrites the parameter in place, so run it once per statement: a second pass would hash the
// hash.
asio::awaitable<void> MemberGuard::hashStoredPasswords(std::span<AdmittedStatement> statements, const Caller& caller) {
    for (AdmittedStatement& statement : statements) {
        if (!storesPassword(statement))
            continue;
        std::string& password = statement.params.at(*statement.passwordParam).value;
        co_await m_passwordThreads.run(caller.address, [&password] { password = hashPassword(password); });
    }
}

void MemberGuard::afterExecute(const AdmittedStatement& statement, std::int64_t changed, const Caller& caller,
                               std::vector<protocol::IssuedTicket>& issued) {
    if (changed <= 0)
        return;
    if (isCounterStep(statement)) {
        // The step moved the counter from the value it names, so the next number is this client's.
        if (statement.params[0].value == kMemberCounter) {
            // A step from 41 leaves the counter at 42 and earns a ticket for 42, which authorize()
            // then accepts for a registration under 42. A second client stepping from 41 finds no
            // such row any more, changes nothing and has already returned above.
            const TicketBook::Issued t = m_tickets.issueNumber(std::stoll(statement.params[1].value) + 1);
            issued.push_back({t.ticket, t.expiresAt});
        }
        return;
    }
    if (!storesPassword(statement))
        return;
    // The stored hash is the one this statement carried; tickets of any hash before it end here.
    const std::string& stored = statement.params.at(*statement.passwordParam).value;
    m_stored.saw(*statement.memberId, m_tickets.tagOf(stored), StoredPasswords::Clock::now());
    // The new member has no claim yet, so it is made from the statement's own ID and number.
    if (statement.rule == GuardRule::Register)
        return issue({*statement.memberId, *statement.memberCount}, stored, issued);
    // The new hash has just outdated the ticket that allowed this change; the fresh one keeps the
    // member logged in, with the number taken from the old claim.
    for (const MemberClaim& m : caller.members)
        if (m.id == *statement.memberId)
            return issue(m, stored, issued);
}

// The ticket is issued against the stored hash, not the password typed; isCurrent() compares its
// tag with that of the hash stored at the time of use.
void MemberGuard::issue(const MemberClaim& member, std::string_view stored,
                        std::vector<protocol::IssuedTicket>& issued) const {
    const TicketBook::Issued t = m_tickets.issue(member, stored);
    issued.push_back({t.ticket, t.expiresAt});
}

} // namespace server
