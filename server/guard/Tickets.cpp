/*
 * Builds and checks binary tickets whose last 32 bytes are a MAC, keyed with the TicketKey, over
 * everything before them. issue() and issueNumber() differ only in the fields they hand to make(),
 * which lays them out in the order the offsets below describe; check() reads them back through the
 * same offsets once size and MAC hold. Nothing is stored about issued tickets, so validity follows
 * from the bytes, the key and the clock alone.
 */
#include "server/guard/Tickets.h"

#include "server/guard/Sodium.h"

#include <algorithm>
#include <fstream>
#include <sodium.h>
#include <sstream>
#include <stdexcept>

namespace server {
namespace {

constexpr unsigned char kFormat = 2;
constexpr std::size_t kMacBytes = 32;
// These offsets must match the order of the appends in make(): 1 + 1 + 8 + 8 + 8 + 4 = 30 bytes,
// after which the ID starts.
constexpr std::size_t kKindAt = 1;
constexpr std::size_t kExpiryAt = 2;
constexpr std::size_t kCountAt = 10;
constexpr std::size_t kTagAt = 18;
constexpr std::size_t kIdBytesAt = 26;
constexpr std::size_t kHeadBytes = 30;
// Keeps the tag of a stored password apart from every other digest made with the ticket key.
constexpr std::string_view kTagDomain = "faxdbd password tag\n";
// No member ID comes near this; a longer claim is not a ticket of ours.
constexpr std::size_t kMaxIdBytes = 4096;

// Lowest byte first, whatever the host's byte order: 0x0102 in 4 bytes becomes 02 01 00 00.
void putLe(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Does no bounds check of its own; callers run idBytesOf first, which guarantees the fixed fields
// are there.
std::uint64_t getLe(std::string_view in, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return v;
}

std::int64_t unixSeconds(TicketBook::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// The length of the ticket's G_ID, or nothing when the ticket cannot be one of ours.
std::optional<std::size_t> idBytesOf(std::string_view ticket) {
    // The shortest ticket, one without an ID, has 30 + 32 = 62 bytes; below that the length field
    // must not be read.
    if (ticket.size() < kHeadBytes + kMacBytes || static_cast<unsigned char>(ticket[0]) != kFormat)
        return std::nullopt;
    const std::size_t idBytes = getLe(ticket, kIdBytesAt, 4);
    // The size must fit exactly, so a 5-byte ID needs 67 bytes and trailing data is refused.
    if (idBytes > kMaxIdBytes || ticket.size() != kHeadBytes + idBytes + kMacBytes)
        return std::nullopt;
    return idBytes;
}

} // namespace

TicketKey TicketKey::random() {
    requireSodium();
    TicketKey key;
    randombytes_buf(key.bytes.data(), key.bytes.size());
    return key;
}

TicketKey TicketKey::fromFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read the ticket key file " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    std::string hex;
    for (char c : text.str())
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            hex.push_back(c);
    TicketKey key;
    std::size_t length = 0;
    // 32 key bytes need exactly 64 digits; a character that is no hex digit ends in the same
    // error.
    if (hex.size() != 2 * key.bytes.size() ||
        sodium_hex2bin(key.bytes.data(), key.bytes.size(), hex.data(), hex.size(), nullptr, &length, nullptr) != 0 ||
        length != key.bytes.size())
        throw std::runtime_error("the ticket key file " + path.string() +
                                 " must hold 64 hex digits; make one with faxdb keygen-ticket-key FILE");
    sodium_memzero(hex.data(), hex.size());
    return key;
}

std::string TicketKey::fileText() const {
    // sodium_bin2hex also writes a closing zero byte, hence 65 characters; the line break then
    // takes its place.
    std::string hex(2 * bytes.size() + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    hex.back() = '\n';
    return hex;
}

TicketBook::TicketBook(TicketKey key, std::chrono::seconds lifetime)
    : m_key(key)
    , m_lifetime(lifetime) {
    requireSodium();
}

std::array<unsigned char, 32> TicketBook::mac(std::string_view signedPart) const {
    std::array<unsigned char, kMacBytes> out{};
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(signedPart.data()),
                       signedPart.size(), m_key.bytes.data(), m_key.bytes.size());
    return out;
}

TicketBook::Issued TicketBook::issue(const MemberClaim& member, std::string_view stored, Clock::time_point now) const {
    return make(TicketKind::Member, member, tagOf(stored), now + m_lifetime);
}

TicketBook::Issued TicketBook::issueNumber(std::int64_t count, Clock::time_point now) const {
    // The empty ID and zero tag are signed like any other field, and m_lifetime plays no part
    // here.
    return make(TicketKind::Number, {{}, count}, {}, now + kNumberLifetime);
}

TicketBook::Issued TicketBook::make(TicketKind kind, const MemberClaim& member, const PasswordTag& tag,
                                    Clock::time_point expiresAt) const {
    // idBytesOf refuses a longer ID, so such a ticket could never be accepted; it fails here
    // instead.
    if (member.id.size() > kMaxIdBytes)
        throw std::length_error("member ID too long for a ticket");
    const std::int64_t expiry = unixSeconds(expiresAt);
    std::string ticket;
    ticket.reserve(kHeadBytes + member.id.size() + kMacBytes);
    ticket.push_back(static_cast<char>(kFormat));
    ticket.push_back(static_cast<char>(kind));
    putLe(ticket, static_cast<std::uint64_t>(expiry), 8);
    putLe(ticket, static_cast<std::uint64_t>(member.count), 8);
    ticket.append(reinterpret_cast<const char*>(tag.data()), tag.size());
    putLe(ticket, member.id.size(), 4);
    ticket += member.id;
    // Must follow the last signed field, since the MAC covers exactly what has been appended so
    // far.
    const auto t = mac(ticket);
    ticket.append(reinterpret_cast<const char*>(t.data()), t.size());
    return {std::move(ticket), expiry};
}

PasswordTag TicketBook::tagOf(std::string_view stored) const {
    crypto_generichash_state state;
    crypto_generichash_init(&state, m_key.bytes.data(), m_key.bytes.size(), kMacBytes);
    // The domain begins with a letter and a ticket with the byte 2, so the input of a tag can
    // never equal the signed part of a ticket, though both use one key.
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(kTagDomain.data()), kTagDomain.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(stored.data()), stored.size());
    std::array<unsigned char, kMacBytes> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    PasswordTag tag{};
    // Only the first 8 of the 32 digest bytes are kept, the room a ticket has for the tag.
    std::copy_n(digest.begin(), tag.size(), tag.begin());
    return tag;
}

TicketCheck TicketBook::check(std::string_view ticket, Clock::time_point now) const {
    const TicketCheck forged{TicketState::Forged, {}, {}, {}};
    const std::optional<std::size_t> length = idBytesOf(ticket);
    if (!length)
        return forged;
    const std::size_t idBytes = *length;
    const std::string_view signedPart = ticket.substr(0, kHeadBytes + idBytes);
    const auto expected = mac(signedPart);
    // Compared in constant time, so the duration does not tell how many bytes matched. Kind,
    // expiry and claim are judged only after this holds.
    if (sodium_memcmp(expected.data(), ticket.data() + signedPart.size(), kMacBytes) != 0)
        return forged;
    const auto kind = static_cast<TicketKind>(ticket[kKindAt]);
    if (kind != TicketKind::Member && kind != TicketKind::Number)
        return forged; // signed by us, yet of no kind we know: a later format
    // A ticket ends as its expiry second begins: with expiry 1000 it is still valid at 999.9 and
    // expired at 1000.0.
    if (static_cast<std::int64_t>(getLe(ticket, kExpiryAt, 8)) <= unixSeconds(now))
        return {TicketState::Expired, {}, {}, {}};
    TicketCheck valid{
        TicketState::Valid,
        kind,
        {std::string(ticket.substr(kHeadBytes, idBytes)), static_cast<std::int64_t>(getLe(ticket, kCountAt, 8))},
        {}};
    // The tag is handed back uncompared; whether it still fits the member's stored password is for
    // the caller to decide.
    std::copy_n(ticket.begin() + kTagAt, valid.passwordTag.size(), valid.passwordTag.begin());
    return valid;
}

bool TicketBook::claims(std::string_view ticket, const MemberClaim& member) {
    const std::optional<std::size_t> idBytes = idBytesOf(ticket);
    // The length found by idBytesOf comes first because the reads after it rely on it. MAC, expiry
    // and tag are not looked at, so true proves nothing about the client.
    return idBytes && static_cast<TicketKind>(ticket[kKindAt]) == TicketKind::Member &&
           ticket.substr(kHeadBytes, *idBytes) == member.id &&
           static_cast<std::int64_t>(getLe(ticket, kCountAt, 8)) == member.count;
}

} // namespace server
