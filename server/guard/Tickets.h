#pragma once
// Member tickets: the server's word that a client knew a member's password. A ticket names the
// member's G_ID and G_COUNT and an expiry, and is authenticated with keyed BLAKE2b under a key
// that every faxdbd of one operator may share, so any of them accepts what another issued.
//
// Layout: u8 format (1) | i64 expiry (Unix seconds) | i64 G_COUNT | u32 n | n bytes G_ID |
// 32 bytes BLAKE2b-256 keyed over everything before it. Integers little-endian.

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

enum class TicketState { Valid, Expired, Forged };

struct TicketCheck {
    TicketState state;
    MemberClaim member; // when Valid
};

class TicketBook {
public:
    static constexpr std::chrono::hours kDefaultLifetime{12};
    using Clock = std::chrono::system_clock;

    explicit TicketBook(TicketKey key, std::chrono::seconds lifetime = kDefaultLifetime);

    struct Issued {
        std::string ticket;
        std::int64_t expiresAt; // Unix seconds
    };
    Issued issue(const MemberClaim& member, Clock::time_point now = Clock::now()) const;
    // Forged covers anything not issued under this key: altered, truncated, another key's.
    TicketCheck check(std::string_view ticket, Clock::time_point now = Clock::now()) const;
    // Whether the ticket claims to be for this member, unchecked: only to pass over a ticket that
    // could prove nothing beyond what a checked one already did.
    static bool claims(std::string_view ticket, const MemberClaim& member);

private:
    std::array<unsigned char, 32> mac(std::string_view signedPart) const;

    TicketKey m_key;
    std::chrono::seconds m_lifetime;
};

} // namespace server
