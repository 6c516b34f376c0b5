#include "server/guard/Passwords.h"

#include "server/guard/Sodium.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <sodium.h>
#include <stdexcept>
#include <vector>

namespace server {
namespace {

constexpr unsigned long long kOpsLimit = 2;
constexpr std::size_t kMemLimit = 32u * 1024u * 1024u;
constexpr std::string_view kPrefix = "$argon2id$";
// Remembered verifications kept at most; past it the memory starts again empty.
constexpr std::size_t kMaxRemembered = 100'000;

// Appends a length-prefixed field, so that no two different (ID, password, hash) give one input.
void field(crypto_generichash_state& state, std::string_view s) {
    const std::uint64_t n = s.size();
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&n), sizeof n);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

} // namespace

std::string hashPassword(std::string_view password) {
    requireSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), kOpsLimit, kMemLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::bad_alloc(); // libsodium fails only when it cannot have the memory
    return out;
}

// $argon2id$v=19$m=..,t=..,p=..$SALT$HASH, salt and hash in unpadded base64 of at least 8 and 16
// bytes: what libsodium writes, checked in full so that a damaged string is told from a wrong password.
bool isPasswordHash(std::string_view stored) {
    if (!stored.starts_with(kPrefix) || stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    std::vector<std::string_view> fields;
    for (std::size_t from = 0;;) {
        const auto dollar = stored.find('$', from);
        fields.push_back(
            stored.substr(from, dollar == std::string_view::npos ? std::string_view::npos : dollar - from));
        if (dollar == std::string_view::npos)
            break;
        from = dollar + 1;
    }
    const auto base64 = [](std::string_view s, std::size_t least) {
        return s.size() >= least && std::all_of(s.begin(), s.end(), [](char c) {
                   return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
               });
    };
    return fields.size() == 6 && fields[2] == "v=19" && fields[3].starts_with("m=") && base64(fields[4], 11) &&
           base64(fields[5], 22);
}

PasswordVerifier::PasswordVerifier(std::ptrdiff_t parallel)
    : m_runs(std::max<std::ptrdiff_t>(1, std::min<std::ptrdiff_t>(parallel, 1024))) {
    requireSodium();
    randombytes_buf(m_key.data(), m_key.size());
}

std::size_t PasswordVerifier::DigestHash::operator()(const Digest& d) const {
    std::size_t h = 0;
    std::memcpy(&h, d.data(), sizeof h); // already a keyed hash
    return h;
}

PasswordVerifier::Digest PasswordVerifier::digestOf(std::string_view memberId, std::string_view password,
                                                    std::string_view stored) const {
    crypto_generichash_state state;
    crypto_generichash_init(&state, m_key.data(), m_key.size(), 32);
    field(state, memberId);
    field(state, password);
    field(state, stored);
    Digest d{};
    crypto_generichash_final(&state, d.data(), d.size());
    return d;
}

bool PasswordVerifier::remembers(std::string_view memberId, std::string_view password, std::string_view stored) {
    const Digest digest = digestOf(memberId, password, stored);
    const std::lock_guard lock(m_mutex);
    return m_remembered.contains(digest);
}

PasswordCheck PasswordVerifier::check(std::string_view memberId, std::string_view password, std::string_view stored) {
    // The digest covers the stored string, so a remembered one was checked well-formed already.
    const Digest digest = digestOf(memberId, password, stored);
    {
        const std::lock_guard lock(m_mutex);
        if (m_remembered.contains(digest))
            return PasswordCheck::Match;
    }
    // A malformed string must not reach libsodium's parser as anything but a refusal.
    const std::string storedText(stored);
    if (!isPasswordHash(stored) || crypto_pwhash_str_needs_rehash(storedText.c_str(), kOpsLimit, kMemLimit) < 0)
        return PasswordCheck::Unusable;
    int verdict = 0;
    {
        m_runs.acquire();
        verdict = crypto_pwhash_str_verify(storedText.c_str(), password.data(), password.size());
        m_runs.release();
    }
    if (verdict != 0)
        return PasswordCheck::Mismatch;
    const std::lock_guard lock(m_mutex);
    if (m_remembered.size() >= kMaxRemembered)
        m_remembered.clear();
    m_remembered.insert(digest);
    return PasswordCheck::Match;
}

} // namespace server
