/*
 * Keeps the bound accounts and accepts fax jobs for them. A bind loads the settings and stores a
 * session; each later call passes its key through boundSession, so nothing works before a bind.
 * The mutex guards settings, sessions and the job counter, while submit copies what it needs and
 * does the slow work after releasing it.
 */
#include "msggate/Gateway.h"

#include <sodium.h>
#include <stdexcept>
#include <unistd.h>

namespace msggate {
namespace {

// Eight random bytes become 16 hex digits; the one extra place in the buffer is for the
// terminating zero.
std::string randomSessionCode() {
    unsigned char raw[8];
    randombytes_buf(raw, sizeof raw);
    char hex[2 * sizeof raw + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    return hex;
}

// Gives names such as "20300102T030405Z-812-7". The number separates jobs of the same second, and
// the process id separates processes that share an outbox.
std::string jobName(int32_t number) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return std::string(stamp) + "-" + std::to_string(getpid()) + "-" + std::to_string(number);
}

} // namespace

Gateway& Gateway::instance() {
    static Gateway gateway;
    return gateway;
}

void Gateway::bind(const std::string& account, const std::string& password, const std::string& host,
                   XMsgGateNotify notify) {
    // A repeated call returns 1, so only a negative result is a failure and later binds pass.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium cannot start");
    }
    std::lock_guard lock(m_mutex);
    // If loading throws, the earlier settings stay in force.
    m_settings = loadSettings(settingsPath());
    if (host != m_settings->host) {
        throw std::runtime_error("host " + host + " is not this gateway (" + m_settings->host + ")");
    }
    const auto it = m_settings->accounts.find(account);
    // The stored form is an Argon2 hash; the check runs in constant time and the password is
    // never printed.
    if (it == m_settings->accounts.end() ||
        crypto_pwhash_str_verify(it->second.passwordHash.c_str(), password.data(), password.size()) != 0) {
        throw std::runtime_error("unknown account " + account + " or wrong password");
    }
    // Binding again replaces the session: the code falls back to "0303", and a code handed out
    // before is refused. The prepaid flag is copied here, so a change in the settings counts from
    // the account's next bind.
    m_bound[account] = Bound{"0303", notify, it->second.prepaid};
}

// The account is looked up first because a bound account proves that m_settings is filled. The
// reference points into m_bound and may be used only while the lock is held.
Gateway::Bound& Gateway::boundSession(const SessionKey& key) {
    const auto it = m_bound.find(key.account);
    if (it == m_bound.end()) {
        throw std::runtime_error("account " + key.account + " is not bound");
    }
    if (key.host != m_settings->host) {
        throw std::runtime_error("host " + key.host + " is not this gateway (" + m_settings->host + ")");
    }
    if (key.sessionCode != it->second.sessionCode) {
        throw std::runtime_error("session code of " + key.account + " is not the current one");
    }
    return it->second;
}

std::string Gateway::userInfo(const SessionKey& key) {
    std::lock_guard lock(m_mutex);
    Bound& bound = boundSession(key);
    // The key was checked against the old code just above; from here on only the new one passes.
    bound.sessionCode = randomSessionCode();
    return bound.sessionCode;
}

bool Gateway::prepaid(const SessionKey& key) {
    std::lock_guard lock(m_mutex);
    return boundSession(key).prepaid;
}

void Gateway::submit(const SessionKey& key, Job job) {
    XMsgGateNotify notify = nullptr;
    int32_t number = 0;
    std::filesystem::path outbox;
    std::optional<FaxPageRenderer> faxPages;
    {
        std::lock_guard lock(m_mutex);
        notify = boundSession(key).notify;
        if (job.recipients.empty() || job.files.empty()) {
            throw std::runtime_error("a job needs at least one recipient and one file");
        }
        for (const auto& file : job.files) {
            if (!std::filesystem::is_regular_file(file)) {
                throw std::runtime_error("no file at " + file.string());
            }
            if (!isFaxDocument(file)) {
                throw std::runtime_error(file.string() + " is not a BMP, JPG, GIF, PDF or TIFF file");
            }
        }
        job.account = key.account;
        // Counted before the job is written, so a job that fails in writeJob still uses up its
        // number.
        number = ++m_jobsAccepted;
        outbox = m_settings->outbox;
        faxPages = m_settings->faxPages;
    }
    // Outside the lock: rendering a long document must not hold up the other sessions. A job
    // whose pages cannot be rendered is refused, so that the client charges nothing for it.
    writeJob(outbox, jobName(number), job, faxPages);
    // Outside the lock, so that the routine may call the library again.
    if (notify) {
        // Reached only when the job is in the outbox, since writeJob throws otherwise.
        notify(number, static_cast<int32_t>(job.recipients.size()), static_cast<int32_t>(job.files.size()), 0, 0, 0, 0,
               0);
    }
}

} // namespace msggate
