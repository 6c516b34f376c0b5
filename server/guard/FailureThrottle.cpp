/*
 * Slows down password guessing by pacing login attempts per member and address pair, per member
 * and per address. take works out the earliest time an attempt may run, books it and returns a
 * Turn carrying the wait, or nothing when the wait would be too long. The Turn reports back once,
 * as failed, succeeded or, from its destructor, abandoned, and settle updates the counts. The
 * three record maps are shared by all callers and are touched under the one mutex.
 */
#include "server/guard/FailureThrottle.h"

#include <algorithm>
#include <utility>

namespace server {
FailureThrottle::Clock::time_point FailureThrottle::Pace::earliest(Clock::time_point now, std::size_t burst,
                                                                   Clock::duration interval) const {
    // theoretical is when the booked turns run out at one per interval; a burst may run ahead of
    // it. With burst 5 and interval 2 s, a theoretical 6 s ahead means no wait, and 10 s ahead
    // means 2 s.
    return std::max(now, theoretical - interval * static_cast<long>(burst - 1));
}

void FailureThrottle::Pace::use(Clock::time_point at, Clock::duration interval) {
    // Counting from the later of the two times means idle time earns no extra turns.
    theoretical = std::max(theoretical, at) + interval;
}

std::size_t FailureThrottle::Record::recentFailures(Clock::time_point now) const {
    return now - lastFailure >= kForget ? 0 : failures;
}

std::string FailureThrottle::pairKey(std::string_view member, std::string_view address) {
    // A member ID holds no NUL (the gate refuses them), so the key is unambiguous.
    return std::string(member).append(1, '\0').append(address);
}

FailureThrottle::Clock::duration FailureThrottle::pairTurn(std::size_t failures) {
    if (failures < kFreePairFailures)
        return Clock::duration::zero();
    // From the first failure past the free ones the turn is 1, 2, 4 s and so on. The exponent
    // stops at 6, so the shift stays small however many failures there are, and kLongestPairTurn
    // caps the result.
    const std::size_t doublings = std::min<std::size_t>(failures - kFreePairFailures, 6);
    return std::min<Clock::duration>(std::chrono::seconds(1) * (1 << doublings), kLongestPairTurn);
}

FailureThrottle::Record* FailureThrottle::recordOf(Records& records, const std::string& key, Clock::time_point now) {
    if (const auto found = records.byKey.find(key); found != records.byKey.end())
        return &found->second;
    // A purge walks the whole map, so a full map is purged at most once a second.
    if (records.byKey.size() >= kMaxKeys && now - records.purgedAt >= std::chrono::seconds(1)) {
        // Only what no longer holds anyone back is dropped; a map full of live records takes no
        // more until some of them have gone stale.
        records.purgedAt = now;
        std::erase_if(records.byKey, [&](const auto& entry) {
            const Record& r = entry.second;
            // A record with an attempt under way must stay, because settle still has to count it
            // down.
            return r.underWay == 0 && r.recentFailures(now) == 0 && r.pace.theoretical <= now;
        });
    }
    if (records.byKey.size() >= kMaxKeys)
        return nullptr;
    return &records.byKey[key];
}

std::optional<FailureThrottle::Turn> FailureThrottle::take(std::string_view member, std::string_view address,
                                                           Clock::time_point now) {
    const std::string memberKey(member);
    const std::string addressKey(address);
    const std::string pairAt = pairKey(member, address);
    const std::lock_guard lock(m_mutex);
    // Without room for a record, what it would hold is not known: no turn of its own to wait for.
    Record* const pair = recordOf(m_pairs, pairAt, now);
    Record* const owner = recordOf(m_members, memberKey, now);
    // Addresses are only looked up here; settle creates their record on a first wrong password, so
    // other addresses take no room.
    const auto addressFound = m_addresses.byKey.find(addressKey);
    Record* const from = addressFound != m_addresses.byKey.end() && addressFound->second.recentFailures(now) > 0
                             ? &addressFound->second
                             : nullptr;
    // Attempts still under way count as failures, so parallel guesses cannot all start before the
    // first result is in.
    const std::size_t pairFailures = pair ? pair->recentFailures(now) + pair->underWay : 0;
    Clock::time_point at = now;
    // The waits apply only to a pair with failures or open attempts, or an address with recent
    // failures. Wrong guesses from elsewhere therefore do not delay a member at an address without
    // any.
    if (pairFailures > 0 || from) {
        if (pair)
            at = std::max(at, pair->pace.theoretical);
        if (owner)
            at = std::max(at, owner->pace.earliest(now, kBurst, kTurn));
        if (from)
            at = std::max(at, from->pace.earliest(now, kBurst, kTurn));
        if (at - now > kMaxWait) {
            // Nothing has been booked yet, so a refusal costs no turn; the empty pair record that
            // recordOf may just have made is removed again.
            if (pair && pair->underWay == 0 && pair->failures == 0)
                m_pairs.byKey.erase(pairAt);
            return std::nullopt;
        }
        if (from)
            from->pace.use(at, kTurn);
    }
    if (pair) {
        pair->pace.use(at, pairTurn(pairFailures));
        ++pair->underWay;
    }
    if (owner)
        owner->pace.use(at, kTurn);
    return Turn(*this, memberKey, addressKey, at - now);
}

bool FailureThrottle::settle(const std::string& member, const std::string& address, Outcome outcome,
                             Clock::time_point at) {
    const std::lock_guard lock(m_mutex);
    bool logWorthy = false;
    const auto countFailure = [&](Record& r) {
        // The old lastFailure must be read before it is overwritten, or forgotten failures would
        // count again. After kForget has passed the count restarts at 1.
        r.failures = r.recentFailures(at) + 1;
        r.lastFailure = at;
        // Equality makes each counter report once on reaching the threshold, not on each failure
        // beyond it.
        logWorthy |= r.failures == kLogAt;
    };
    if (const auto pair = m_pairs.byKey.find(pairKey(member, address)); pair != m_pairs.byKey.end()) {
        Record& r = pair->second;
        --r.underWay;
        if (outcome == Outcome::Wrong)
            countFailure(r);
        else if (outcome == Outcome::Right) // this address knows the member's password
            r.failures = 0;
        if (r.underWay == 0 && r.failures == 0)
            m_pairs.byKey.erase(pair);
    }
    // A right password clears the pair's count only; the failures of the member and of the address
    // stay.
    if (outcome != Outcome::Wrong)
        return false;
    if (const auto owner = m_members.byKey.find(member); owner != m_members.byKey.end())
        countFailure(owner->second);
    if (Record* from = recordOf(m_addresses, address, at))
        countFailure(*from);
    return logWorthy;
}

FailureThrottle::Turn::Turn(FailureThrottle& throttle, std::string member, std::string address, Clock::duration wait)
    : m_throttle(&throttle)
    , m_member(std::move(member))
    , m_address(std::move(address))
    , m_wait(wait) {}

FailureThrottle::Turn::Turn(Turn&& other) noexcept
    : m_throttle(std::exchange(other.m_throttle, nullptr))
    , m_member(std::move(other.m_member))
    , m_address(std::move(other.m_address))
    , m_wait(other.m_wait) {}

FailureThrottle::Turn::~Turn() {
    // Covers a Turn dropped without a verdict, for instance by an exception; otherwise underWay
    // would stay raised and the pair would look busy for good.
    if (m_throttle)
        m_throttle->settle(m_member, m_address, Outcome::Abandoned, Clock::now());
}

bool FailureThrottle::Turn::failed(Clock::time_point now) {
    // The pointer is cleared before settling, so the destructor does nothing afterwards and a
    // second call returns false.
    return m_throttle && std::exchange(m_throttle, nullptr)->settle(m_member, m_address, Outcome::Wrong, now);
}

void FailureThrottle::Turn::succeeded() {
    if (m_throttle)
        std::exchange(m_throttle, nullptr)->settle(m_member, m_address, Outcome::Right, Clock::now());
}

} // namespace server
