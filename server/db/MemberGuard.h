#pragma once
// Enforces the guard rules the allow-list declares (docs/allowlist.md): which member's rows a
// statement may touch, with which ticket; password verification for the lookup, hashing for the
// statements that store a password, and the tickets those statements earn.

#include "protocol/Messages.h"
#include "server/db/Database.h"
#include "server/guard/FailureThrottle.h"
#include "server/guard/Passwords.h"
#include "server/guard/Tickets.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace server {

// Who sent a request: the members whose valid tickets came with it, and what was wrong with any
// others (for the refusal's reason).
struct Caller {
    std::vector<MemberClaim> members;
    bool expiredTicket = false;
    bool foreignTicket = false;
    std::string address;

    bool holds(const AdmittedStatement& statement) const;
};

class MemberGuard {
public:
    MemberGuard(TicketKey key, std::chrono::seconds ticketLifetime);

    Caller caller(const protocol::Request& request) const;

    // Throws GateRefusal (reason without values) when the statement needs a ticket the caller lacks.
    void authorize(const AdmittedStatement& statement, const Caller& caller) const;
    // Waits while wrong passwords for the member, or from the caller's address, are too many.
    void slowDownGuessing(const AdmittedStatement& statement, const Caller& caller);
    // Whether the guard waits or computes for the statement (a login's throttle and password check, a
    // password to hash): such statements belong on a thread that may block.
    static bool blocks(const AdmittedStatement& statement);
    // The rows of a Select whose rule needs no more than its own statement (any but Login), as the
    // caller may see them.
    protocol::ResultSet shown(const AdmittedStatement& statement, const Caller& caller, protocol::ResultSet rows) const;
    // Runs an admitted Select under its rule; adds the tickets its answer earns to `issued`.
    protocol::ResultSet open(Database& db, const AdmittedStatement& statement, std::uint32_t fetchLimit,
                             const Caller& caller, std::vector<protocol::IssuedTicket>& issued);
    // Replaces the password a registration or profile change carries with its hash.
    void hashStoredPassword(AdmittedStatement& statement) const;
    // After an execute that changed `changed` rows was committed.
    void afterExecute(const AdmittedStatement& statement, std::int64_t changed, const Caller& caller,
                      std::vector<protocol::IssuedTicket>& issued) const;

    // A login in parts, for a caller that reads the database its own way (without blocking): the
    // member's row and, while the shape's columns are not known, the shape's Select with a password
    // nothing matches are read as these say; then loginAnswer() makes the answer as open() does.
    struct Read {
        std::string sql;
        std::vector<BoundParam> params;
    };
    Read memberRowRead(const AdmittedStatement& statement) const;
    Read columnsRead(const AdmittedStatement& statement) const;
    // Null while the shape's columns are not known yet.
    const std::vector<protocol::Column>* knownColumns(const AdmittedStatement& statement);
    const std::vector<protocol::Column>& rememberColumns(const AdmittedStatement& statement,
                                                         std::vector<protocol::Column> columns);
    // How long a login must wait first, while wrong passwords are too many (see slowDownGuessing).
    FailureThrottle::Clock::duration guessingDelay(const AdmittedStatement& statement, const Caller& caller);
    // Whether loginAnswer() is quick for this row: the password's verification is remembered (or
    // there is no member to verify), so no Argon2 run is needed.
    bool answersQuickly(const AdmittedStatement& statement, const protocol::ResultSet& member);
    protocol::ResultSet loginAnswer(const AdmittedStatement& statement, const Caller& caller,
                                    const protocol::ResultSet& member, const std::vector<protocol::Column>& columns,
                                    std::vector<protocol::IssuedTicket>& issued);

private:
    protocol::ResultSet login(Database& db, const AdmittedStatement& statement, const Caller& caller,
                              std::vector<protocol::IssuedTicket>& issued);
    // The member whose row this is when the presented password verifies against its G_PASS; throws
    // GateRefusal when the stored value cannot be checked.
    std::optional<MemberClaim> provenBy(const protocol::ResultSet& member, const std::string& id,
                                        std::string_view presented);
    void issue(const MemberClaim& member, std::vector<protocol::IssuedTicket>& issued) const;

    TicketBook m_tickets;
    PasswordVerifier m_verifier;
    FailureThrottle m_throttle;
    std::mutex m_answerMutex;
    std::unordered_map<std::string, std::vector<protocol::Column>> m_answerColumns; // by shape key; never shrinks
};

} // namespace server
