#pragma once
// Tickets: the server's word about a client, authenticated with keyed BLAKE2b under a key that
// every faxdbd of one operator may share, so any of them accepts what another issued. Two kinds:
//
// - a member ticket: the client knew a member's password. It names the member's G_ID and G_COUNT
//   and carries a tag of the stored G_PASS it was issued against, so a new password (a new hash)
//   ends every ticket issued before it;
// - a number ticket: the member counter handed this client the number G_COUNT, which only a
//   registration carrying that ticket may take.
//
// Layout: u8 format (2) | u8 kind | i64 expiry (Unix seconds) | i64 G_COUNT | 8 bytes password tag
// | u32 n | n bytes G_ID | 32 bytes BLAKE2b-256 keyed over everything before it. Integers
// little-endian; a number ticket has no G_ID and a zero tag.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace server {

struct TicketKey {
    std::array<unsigned char, 32> bytes{};

    static TicketKey random();
    // A file of 64 hex digits (blanks and a line break around them allowed), as
    // `faxdb keygen-ticket-key` writes it. Throws std::runtime_error saying what is wrong.
    static TicketKey fromFile(const std::filesystem::path& path);
    // 64 hex digits and a line break: what a key file holds.
    std::string fileText() const;
};

struct MemberClaim {
    std::string id;
    std::int64_t count = 0;
    friend bool operator==(const MemberClaim&, const MemberClaim&) = default;
};

// A short keyed digest of a stored G_PASS value: equal tags, equal hashes.
using PasswordTag = std::array<unsigned char, 8>;

enum class TicketState { Valid, Expired, Forged };
enum class TicketKind : std::uint8_t { Member = 1, Number = 2 };

struct TicketCheck {
    TicketState state;
    // When Valid:
    TicketKind kind = TicketKind::Member;
    MemberClaim member; // a number ticket: no ID, the number handed out
    PasswordTag passwordTag{};
};

class TicketBook {
public:
    static constexpr std::chrono::hours kDefaultLifetime{12};
    // A registration follows its counter step at once; a number left unused is of no more use.
    static constexpr std::chrono::minutes kNumberLifetime{10};
    using Clock = std::chrono::system_clock;

    explicit TicketBook(TicketKey key, std::chrono::seconds lifetime = kDefaultLifetime);

    struct Issued {
        std::string ticket;
        std::int64_t expiresAt; // Unix seconds
    };
    // `stored`: the member's G_PASS the password was proved against (or set to).
    Issued issue(const MemberClaim& member, std::string_view stored, Clock::time_point now = Clock::now()) const;
    Issued issueNumber(std::int64_t count, Clock::time_point now = Clock::now()) const;
    // Forged covers anything not issued under this key: altered, truncated, another key's.
    TicketCheck check(std::string_view ticket, Clock::time_point now = Clock::now()) const;
    PasswordTag tagOf(std::string_view stored) const;
    // Whether the ticket claims to be a member ticket of this member, unchecked: only to pass over
    // a ticket that could prove nothing beyond what a checked one already did.
    static bool claims(std::string_view ticket, const MemberClaim& member);

private:
    Issued make(TicketKind kind, const MemberClaim& member, const PasswordTag& tag, Clock::time_point expiresAt) const;
    std::array<unsigned char, 32> mac(std::string_view signedPart) const;

    TicketKey m_key;
    std::chrono::seconds m_lifetime;
};

} // namespace server
