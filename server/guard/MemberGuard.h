#pragma once
// Enforces the guard rules the allow-list declares (docs/allowlist.md): which member's rows a
// statement may touch, with which ticket; the member lookup by ID and password, checked here
// against the stored hash; the hashing of the passwords a registration or profile change stores,
// and the tickets those statements earn. Reads the database through the query service's backend;
// Argon2 runs on threads of the guard's own, so no event loop waits for it.

#include "protocol/Messages.h"
#include "server/backend/Backend.h"
#include "server/guard/FailureThrottle.h"
#include "server/guard/Passwords.h"
#include "server/guard/Tickets.h"

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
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
    ~MemberGuard();
    MemberGuard(const MemberGuard&) = delete;
    MemberGuard& operator=(const MemberGuard&) = delete;

    Caller caller(const protocol::Request& request) const;

    // Throws GateRefusal (reason without values) when the statement needs a ticket the caller lacks.
    void authorize(const AdmittedStatement& statement, const Caller& caller) const;

    // The member lookup by ID and password (rule Login): after the wait while wrong passwords for
    // the member, or from the caller's address, are too many, one statement reads the member's row
    // by ID; the password is verified against its G_PASS and the answer made from that row in the
    // columns of the lookup's own Select. Adds the ticket a proven password earns to `issued`.
    asio::awaitable<protocol::ResultSet> login(Backend& backend, const AdmittedStatement& statement,
                                               const Caller& caller, std::vector<protocol::IssuedTicket>& issued);
    // The rows of any other Select (or a chunk of them) as the caller may see them.
    protocol::ResultSet shown(const AdmittedStatement& statement, const Caller& caller, protocol::ResultSet rows) const;
    // Replaces the password each registration or profile change carries with its hash.
    asio::awaitable<void> hashStoredPasswords(std::span<AdmittedStatement> statements);
    // After an execute that changed `changed` rows was committed.
    void afterExecute(const AdmittedStatement& statement, std::int64_t changed, const Caller& caller,
                      std::vector<protocol::IssuedTicket>& issued) const;

private:
    // Runs the work on the guard's threads, started at the first need.
    asio::awaitable<void> onPasswordThreads(std::function<void()> work);
    // The columns the lookup's shape answers in, learned once per shape.
    asio::awaitable<const std::vector<protocol::Column>*> answerColumns(Backend& backend,
                                                                        const AdmittedStatement& statement);
    // Whether provenBy() answers from memory for this row, without an Argon2 run.
    bool verifiedBefore(const AdmittedStatement& statement, const protocol::ResultSet& member);
    // The member whose row this is when the presented password verifies against its G_PASS; throws
    // GateRefusal when the stored value cannot be checked.
    std::optional<MemberClaim> provenBy(const protocol::ResultSet& member, const std::string& id,
                                        std::string_view presented);
    void issue(const MemberClaim& member, std::vector<protocol::IssuedTicket>& issued) const;

    TicketBook m_tickets;
    PasswordVerifier m_verifier;
    FailureThrottle m_throttle;
    const unsigned m_passwordThreadCount;
    std::once_flag m_passwordThreadsStarted;
    std::optional<asio::thread_pool> m_passwordThreads;
    std::mutex m_answerMutex;
    std::unordered_map<std::string, std::vector<protocol::Column>> m_answerColumns; // by shape key; never shrinks
};

} // namespace server
