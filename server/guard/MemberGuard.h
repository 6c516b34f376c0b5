#pragma once
// Enforces the guard rules the allow-list declares (docs/allowlist.md): which member's rows a
// statement may touch, with which ticket; the member lookup by ID and password, checked here
// against the stored hash; the hashing of the passwords a registration or profile change stores,
// and the tickets those statements earn; the number a registration may take (the one the member
// counter handed its client) and how many registrations it takes. Reads the database through the
// query service's backend; Argon2 runs on threads of the guard's own, so no event loop waits for it.

#include "protocol/Messages.h"
#include "server/backend/Backend.h"
#include "server/guard/FailureThrottle.h"
#include "server/guard/PasswordThreads.h"
#include "server/guard/Passwords.h"
#include "server/guard/RegistrationLimit.h"
#include "server/guard/StoredPasswords.h"
#include "server/guard/Tickets.h"

#include <array>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace server {

// Who sent a request: the members whose valid tickets came with it, the member numbers the counter
// handed it, and what was wrong with any other tickets (for the refusal's reason).
struct Caller {
    std::vector<MemberClaim> members;
    std::vector<std::int64_t> numbers;
    bool expiredTicket = false;
    bool foreignTicket = false;
    bool outdatedTicket = false; // issued before the member's password was last set
    std::string address;

    bool holds(const AdmittedStatement& statement) const;
};

class MemberGuard {
public:
    MemberGuard(TicketKey key, std::chrono::seconds ticketLifetime, RegistrationLimits registrations = {});
    ~MemberGuard();
    MemberGuard(const MemberGuard&) = delete;
    MemberGuard& operator=(const MemberGuard&) = delete;

    // Checks the request's tickets; a member ticket counts only while the member's stored password
    // is the one it was issued against (StoredPasswords: now and then one row read).
    asio::awaitable<Caller> caller(Backend& backend, const protocol::Request& request);

    // Throws GateRefusal (reason without values) when the statement needs a ticket the caller lacks,
    // or is a registration under a number the counter did not hand the caller, or one too many.
    void authorize(const AdmittedStatement& statement, const Caller& caller) const;

    // The member lookup by ID and password (rule Login): one statement reads the member's row by
    // ID; for an existing member the lookup then takes its turn (FailureThrottle), the password is
    // verified against its G_PASS and the answer made from that row in the columns of the lookup's
    // own Select. Adds the ticket a proven password earns to `issued`.
    asio::awaitable<protocol::ResultSet> login(Backend& backend, const AdmittedStatement& statement,
                                               const Caller& caller, std::vector<protocol::IssuedTicket>& issued);
    // The rows of any other Select (or a chunk of them) as the caller may see them.
    protocol::ResultSet shown(const AdmittedStatement& statement, const Caller& caller, protocol::ResultSet rows) const;
    // Replaces the password each registration or profile change carries with its hash.
    asio::awaitable<void> hashStoredPasswords(std::span<AdmittedStatement> statements, const Caller& caller);
    // After an execute that changed `changed` rows was committed: the tickets a registration, a
    // profile change or a step of the member counter earn.
    void afterExecute(const AdmittedStatement& statement, std::int64_t changed, const Caller& caller,
                      std::vector<protocol::IssuedTicket>& issued);

private:
    // Whether the member ticket's password is the member's stored one now.
    asio::awaitable<bool> isCurrent(Backend& backend, const TicketCheck& ticket);
    bool isCounterStep(const AdmittedStatement& statement) const;
    // The columns the lookup's shape answers in, learned once per shape.
    asio::awaitable<const std::vector<protocol::Column>*> answerColumns(Backend& backend,
                                                                        const AdmittedStatement& statement);
    // Whether provenBy() answers from memory for this row, without an Argon2 run.
    bool verifiedBefore(const AdmittedStatement& statement, const protocol::ResultSet& member);
    // The member whose row this is when the presented password verifies against its G_PASS; throws
    // GateRefusal when the stored value cannot be checked.
    std::optional<MemberClaim> provenBy(const protocol::ResultSet& member, const std::string& id,
                                        std::string_view presented);
    void issue(const MemberClaim& member, std::string_view stored, std::vector<protocol::IssuedTicket>& issued) const;

    TicketBook m_tickets;
    PasswordVerifier m_verifier;
    FailureThrottle m_throttle;
    PasswordThreads m_passwordThreads;
    StoredPasswords m_stored;
    // Counted where registrations are admitted, which is a const step of the query service.
    mutable RegistrationLimit m_registrations;
    std::array<std::string, 2> m_counterStep; // the shape key of the counter's increment, per dialect
    std::mutex m_answerMutex;
    std::unordered_map<std::string, std::vector<protocol::Column>> m_answerColumns; // by shape key; never shrinks
};

} // namespace server
