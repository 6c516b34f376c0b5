#pragma once
// Member passwords at rest: Argon2id strings (libsodium's crypto_pwhash_str). Verifications that
// succeeded are remembered in memory under a keyed digest of the ID, the password and the stored
// hash, so the lookup that comes before every action of a member costs one digest, not one
// Argon2 run; a new password changes the stored hash, so what was remembered for the old one no
// longer matches anything.

#include <array>
#include <cstddef>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <unordered_set>

namespace server {

// Argon2id with 32 MiB and two passes: about 50 ms on one core of the reference machine, within
// the 100 ms a member may wait for the first lookup, and well above the guidance for stored
// passwords. Strings written with other costs still verify: the string carries its own.
std::string hashPassword(std::string_view password);

// An Argon2id string as hashPassword writes it (any cost).
bool isPasswordHash(std::string_view stored);

enum class PasswordCheck {
    Match,
    Mismatch,
    Unusable, // the stored value is no Argon2id string: the member cannot log in until it is set again
};

class PasswordVerifier {
public:
    // At most `parallel` Argon2 runs at once: each takes 32 MiB and a core.
    explicit PasswordVerifier(std::ptrdiff_t parallel);

    PasswordCheck check(std::string_view memberId, std::string_view password, std::string_view stored);
    // Whether check() would answer from memory, without an Argon2 run.
    bool remembers(std::string_view memberId, std::string_view password, std::string_view stored);

private:
    using Digest = std::array<unsigned char, 32>;
    struct DigestHash {
        std::size_t operator()(const Digest& d) const;
    };
    Digest digestOf(std::string_view memberId, std::string_view password, std::string_view stored) const;

    std::array<unsigned char, 32> m_key{};
    std::counting_semaphore<1024> m_runs;
    std::mutex m_mutex;
    std::unordered_set<Digest, DigestHash> m_remembered;
};

} // namespace server
