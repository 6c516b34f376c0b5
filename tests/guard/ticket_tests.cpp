// Tickets, the key file, the guessing throttle and the registration limit on their own, where
// every byte and every second can be controlled.

#include "server/guard/FailureThrottle.h"
#include "server/guard/Passwords.h"
#include "server/guard/RegistrationLimit.h"
#include "server/guard/Tickets.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <vector>

namespace {

using namespace server;
using namespace std::chrono_literals;

// Tests hand this fixed instant to issue() and check() as their time, so lifetimes can be tested
// to the second without sleeping. The lifetime test repeats the number literally to compare it
// with expiresAt.
const TicketBook::Clock::time_point kNoon = TicketBook::Clock::from_time_t(1'798'801'200);
// The ticket tests pass this as plain text to issue() and tagOf(); no password is ever verified
// against it here.
constexpr std::string_view kStored = "$argon2id$v=19$m=32768,t=2,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2g";

TEST(Tickets, AnyChangedOrMissingByteMakesAForgery) {
    const TicketBook book(TicketKey::random());
    // The ID mixes a quote, a space and multibyte characters, so the comparison below also shows
    // that it comes through a ticket byte for byte.
    const std::string ticket = book.issue({"o'neil 홍", 4711}, kStored, kNoon).ticket;
    const TicketCheck good = book.check(ticket, kNoon);
    // ASSERT rather than EXPECT: if the untouched ticket were not valid, the Forged results below
    // would prove nothing.
    ASSERT_EQ(good.state, TicketState::Valid);
    EXPECT_EQ(good.member, (MemberClaim{"o'neil 홍", 4711}));

    // Flips every bit of the ticket in turn, so an encoding with any slack fails here. Bit 5, for
    // example, turns 'a' into 'A', and a decoder that ignored letter case or spare bits would
    // still accept the ticket. The cut at 0 checks the empty string as well.
    for (std::size_t i = 0; i < ticket.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string changed = ticket;
            changed[i] = static_cast<char>(changed[i] ^ (1 << bit));
            ASSERT_EQ(book.check(changed, kNoon).state, TicketState::Forged) << "byte " << i << " bit " << bit;
        }
        ASSERT_EQ(book.check(ticket.substr(0, i), kNoon).state, TicketState::Forged) << "cut at " << i;
    }
    EXPECT_EQ(book.check(ticket + "x", kNoon).state, TicketState::Forged);
    EXPECT_EQ(TicketBook(TicketKey::random()).check(ticket, kNoon).state, TicketState::Forged) << "another key";
}

// What a ticket claims, before any check: the exact ID and number, nothing like them.
TEST(Tickets, ClaimTheirOwnMemberOnly) {
    const TicketBook book(TicketKey::random());
    const std::string ticket = book.issue({"member01", 7}, kStored, kNoon).ticket;
    // Near misses around the right member: a number one higher, an ID one character shorter, one
    // longer, one in other letter case, and none at all. A prefix or case-blind comparison would
    // fail one of these rows.
    const struct {
        MemberClaim member;
        bool claimed;
    } cases[] = {
        {{"member01", 7}, true},   {{"member01", 8}, false}, {{"member0", 7}, false},
        {{"member012", 7}, false}, {{"MEMBER01", 7}, false}, {{"", 7}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TicketBook::claims(ticket, c.member), c.claimed) << c.member.id << " " << c.member.count;
    // claims() is static and works without a key, so it must cope with a ticket that ends
    // anywhere, even inside the ID or number.
    for (std::size_t cut = 0; cut < ticket.size(); ++cut)
        EXPECT_FALSE(TicketBook::claims(ticket.substr(0, cut), {"member01", 7})) << "cut at " << cut;
}

TEST(Tickets, ExpireAfterTheirLifetime) {
    const TicketBook book(TicketKey::random(), 12h);
    const std::string ticket = book.issue({"a", 1}, kStored, kNoon).ticket;
    // The end of the lifetime is exclusive: one second before 12 h the ticket is still valid, at
    // exactly 12 h it has expired.
    EXPECT_EQ(book.check(ticket, kNoon + 12h - 1s).state, TicketState::Valid);
    EXPECT_EQ(book.check(ticket, kNoon + 12h).state, TicketState::Expired);
    EXPECT_EQ(book.issue({"a", 1}, kStored, kNoon).expiresAt, 1'798'801'200 + 12 * 3600);
}

TEST(Tickets, KeyFilesHoldSixtyFourHexDigits) {
    // The process ID in the name keeps test runs going on at the same time out of each other's
    // files.
    const auto dir = std::filesystem::temp_directory_path() / ("faxdb-keys-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto write = [&](const std::string& name, const std::string& content) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned for reading.
        std::ofstream(dir / name) << content;
        return dir / name;
    };
    const TicketKey key = TicketKey::random();
    const TicketKey read = TicketKey::fromFile(write("good", key.fileText()));
    EXPECT_EQ(read.bytes, key.bytes);
    // Two servers with the same file accept each other's tickets.
    EXPECT_EQ(TicketBook(read).check(TicketBook(key).issue({"m", 2}, kStored, kNoon).ticket, kNoon).state,
              TicketState::Valid);
    // In order: too few digits, the right length but not hex, two digits too many, and an empty
    // file. Each must throw instead of yielding a key.
    for (const auto& bad : {std::string("abc\n"), std::string(64, 'g'), key.fileText() + "00", std::string()})
        EXPECT_THROW(TicketKey::fromFile(write("bad", bad)), std::runtime_error) << bad;
    EXPECT_THROW(TicketKey::fromFile(dir / "missing"), std::runtime_error);
    std::filesystem::remove_all(dir);
}

// A number ticket says which number the counter handed: it proves no member, and a member ticket
// says which stored password it was issued against.
TEST(Tickets, NumberTicketsProveNoMemberAndMemberTicketsNameTheirPassword) {
    const TicketBook book(TicketKey::random());
    const std::string number = book.issueNumber(42, kNoon).ticket;
    const TicketCheck checked = book.check(number, kNoon);
    ASSERT_EQ(checked.state, TicketState::Valid);
    EXPECT_EQ(checked.kind, TicketKind::Number);
    // A number ticket carries its number in the count field beside an empty ID.
    EXPECT_EQ(checked.member, (MemberClaim{"", 42}));
    // Even the exact pair that check() just returned is not claimed, so a caller can't mistake a
    // number ticket for a member's.
    EXPECT_FALSE(TicketBook::claims(number, {"", 42}));
    EXPECT_EQ(book.check(number, kNoon + TicketBook::kNumberLifetime).state, TicketState::Expired);

    const TicketCheck member = book.check(book.issue({"m", 42}, kStored, kNoon).ticket, kNoon);
    EXPECT_EQ(member.kind, TicketKind::Member);
    // The tag can be computed again from the stored hash with the same book, so a changed hash
    // shows as a differing tag. The key goes into it too: another book gives another tag for the
    // same hash.
    EXPECT_EQ(member.passwordTag, book.tagOf(kStored));
    EXPECT_NE(member.passwordTag, book.tagOf(std::string(kStored) + "x")) << "another hash, another tag";
    EXPECT_NE(TicketBook(TicketKey::random()).tagOf(kStored), book.tagOf(kStored)) << "keyed";
}

using Clock = FailureThrottle::Clock;

// Attackers on `addresses` keep `connections` lookups each under way for one member, every lookup
// taking 50 ms once its turn came, each refused one tried again 100 ms later; the member's own
// login comes from a fresh address every `ownEvery`. Returns the times the guesses were verified
// at and the waits of the member's own logins.
struct Siege {
    std::vector<Clock::duration> verifiedAt;
    std::vector<Clock::duration> ownWaits;
};

// Simulates the siege on made-up time: now moves in 10 ms steps and is handed to the throttle, so
// a minute passes without sleeping. Every step first finishes lookups that are due, then starts
// the retries that are due, then the member's own login, so failures are known to the throttle
// before new turns are asked for.
Siege besiege(FailureThrottle& throttle, int addresses, int connections, std::chrono::seconds length,
              std::chrono::seconds ownEvery) {
    const Clock::time_point t0 = Clock::now();
    Siege siege;
    // Holds the turns until their lookups end, because a Turn destroyed without a verdict counts
    // as abandoned. It is a multimap since several lookups may end at the same instant.
    std::multimap<Clock::time_point, FailureThrottle::Turn> underWay;
    // A map keeps one entry per instant, and emplace() drops a second one silently, which would
    // lose a connection. The microsecond offsets added to the keys spread them out; at the start a
    // * 1000 + c is distinct as long as connections stays at 1000 or below.
    std::map<Clock::time_point, std::string> retries;
    for (int a = 0; a < addresses; ++a)
        for (int c = 0; c < connections; ++c)
            retries.emplace(t0 + std::chrono::microseconds(a * 1000 + c),
                            std::string("10.0.0.").append(std::to_string(a)));
    int own = 0;
    for (Clock::time_point now = t0; now < t0 + length; now += 10ms) {
        for (auto done = underWay.begin(); done != underWay.end() && done->first <= now;) {
            siege.verifiedAt.push_back(done->first - t0);
            // Reports the lookup's own end, not now, which may be up to 10 ms later because of the
            // step.
            done->second.failed(done->first);
            done = underWay.erase(done);
        }
        for (auto due = retries.begin(); due != retries.end() && due->first <= now;) {
            // Copied before erase() destroys the entry, since the address is needed again for the
            // retry.
            const std::string address = due->second;
            due = retries.erase(due);
            if (auto turn = throttle.take("victim", address, now)) {
                // Computed before the turn is moved away in the next line. The time lies after
                // now, so the retry added here isn't picked up again by this loop.
                const auto at = now + turn->wait() + 50ms;
                underWay.emplace(at, std::move(*turn));
                retries.emplace(at + std::chrono::microseconds(underWay.size()), address);
            } else {
                retries.emplace(now + 100ms + std::chrono::microseconds(retries.size()), address);
            }
        }
        if (now - t0 >= ownEvery * (own + 1)) {
            auto turn = throttle.take("victim", std::string("192.0.2.").append(std::to_string(++own)), now);
            // EXPECT with a separate if, as the fatal ASSERT macros can't be used in a function
            // that returns a value.
            EXPECT_TRUE(turn.has_value());
            if (turn) {
                siege.ownWaits.push_back(turn->wait());
                turn->succeeded();
            }
        }
    }
    return siege;
}

TEST(FailureThrottle, GuessesFromEveryoneTogetherAreCappedAtOneASecondAfterTheFirstTen) {
    for (const auto& [addresses, connections] : {std::pair{1, 128}, {4, 64}, {16, 16}}) {
        SCOPED_TRACE(std::to_string(addresses) + " addresses");
        FailureThrottle throttle;
        const Siege siege = besiege(throttle, addresses, connections, 60s, 5s);
        // Each new address's first guess and the first ten go at once; after them one a second.
        const std::size_t free = 10 + static_cast<std::size_t>(addresses);
        ASSERT_GE(siege.verifiedAt.size(), 5u) << "the guessing got going";
        // With 4 addresses free is 14: guess 14 may follow guess 13 at once, guess 15 needs a full
        // second after guess 13, guess 16 two. The cast cuts 1.9 s down to 1, so the bound is
        // strict. Reading index free - 1 is in range because the loop runs only when there are
        // more than free guesses.
        for (std::size_t i = free; i < siege.verifiedAt.size(); ++i) {
            const auto since =
                std::chrono::duration_cast<std::chrono::seconds>(siege.verifiedAt[i] - siege.verifiedAt[free - 1]);
            EXPECT_LE(i - free, static_cast<std::size_t>(since.count()))
                << "guess " << i << " at " << std::chrono::duration<double>(siege.verifiedAt[i]).count() << " s";
        }
        // Bounds the whole minute: 4 addresses may get at most 14 + 60 = 74 guesses verified.
        EXPECT_LE(siege.verifiedAt.size(), free + 60);
        // The member's own logins from addresses without failures never waited.
        ASSERT_EQ(siege.ownWaits.size(), 11u);
        for (const auto wait : siege.ownWaits)
            EXPECT_EQ(wait, Clock::duration::zero());
    }
}

// One address and one member: turns further apart with each wrong password, a right one ends
// them, an abandoned lookup counts as neither, and after kForget all is forgotten.
TEST(FailureThrottle, APairsTurnsGrowWithItsWrongPasswordsAndARightOneEndsThem) {
    FailureThrottle throttle;
    Clock::time_point now = Clock::now();
    std::vector<Clock::duration> waits;
    for (int i = 0; i < 8; ++i) {
        auto turn = throttle.take("victim", "10.0.0.1", now);
        ASSERT_TRUE(turn.has_value()) << i;
        waits.push_back(turn->wait());
        // Waits out the turn by moving the clock, so each wait measured is the one the earlier
        // failures caused.
        now += turn->wait();
        if (i < 7)
            turn->failed(now);
        else
            turn->succeeded();
    }
    // Four wrong passwords cost nothing; from the fifth turn on the wait doubles, reaching 8 s
    // after seven failures.
    const std::vector<Clock::duration> expected = {0s, 0s, 0s, 0s, 1s, 2s, 4s, 8s};
    EXPECT_EQ(waits, expected);
    EXPECT_EQ(throttle.take("victim", "10.0.0.1", now + 2s)->wait(), Clock::duration::zero())
        << "a right password ended the pair's turns";

    // All eight failures are reported at the same instant without sitting out the waits, so the
    // next turn is refused instead of merely delayed.
    for (int i = 0; i < 8; ++i)
        throttle.take("other", "10.0.0.2", now)->failed(now);
    EXPECT_FALSE(throttle.take("other", "10.0.0.2", now).has_value()) << "a turn too far off is not given";
    EXPECT_EQ(throttle.take("other", "10.0.0.2", now + FailureThrottle::kForget + 20s)->wait(),
              Clock::duration::zero());

    throttle.take("third", "10.0.0.3", now).reset(); // abandoned
    EXPECT_EQ(throttle.take("third", "10.0.0.3", now)->wait(), Clock::duration::zero());
}

// Lookups at once from an address that has not failed yet take turns like the guesses they may be,
// and a turn further off than the longest wait is refused outright.
TEST(FailureThrottle, ABurstFromANewAddressTakesTurnsAndTheFarOnesAreRefused) {
    FailureThrottle throttle;
    const Clock::time_point now = Clock::now();
    // Keeping the turns here leaves their lookups under way, so that later ones queue behind them.
    // Declared after throttle, the vector is destroyed before it.
    std::vector<FailureThrottle::Turn> turns;
    std::size_t refused = 0;
    for (int i = 0; i < 64; ++i) {
        if (auto turn = throttle.take("victim", "10.0.0.1", now))
            turns.push_back(std::move(*turn));
        else
            ++refused;
    }
    ASSERT_FALSE(turns.empty());
    EXPECT_EQ(turns.front().wait(), Clock::duration::zero());
    for (const auto& turn : turns)
        EXPECT_LE(turn.wait(), FailureThrottle::kMaxWait);
    EXPECT_LE(turns.size(), 10u);
    EXPECT_EQ(turns.size() + refused, 64u);
    // Another member from the same address is its own matter.
    EXPECT_EQ(throttle.take("other", "10.0.0.1", now)->wait(), Clock::duration::zero());
}

// An address that failed lately takes turns for every member it tries, but only past its burst.
TEST(FailureThrottle, AnAddressThatFailedLatelyTakesTurnsForEveryMember) {
    FailureThrottle throttle;
    Clock::time_point now = Clock::now();
    // A new member every time keeps each pair at a single failure, so the wait measured below
    // stems from the address as a whole.
    for (int i = 0; i < 30; ++i) {
        auto turn = throttle.take(std::string("m").append(std::to_string(i)), "10.0.0.1", now);
        ASSERT_TRUE(turn.has_value()) << i;
        now += turn->wait();
        turn->failed(now);
    }
    const auto next = throttle.take("fresh", "10.0.0.1", now);
    ASSERT_TRUE(next.has_value());
    EXPECT_GE(next->wait(), 500ms) << "one a second from that address after its first ten";
    EXPECT_EQ(throttle.take("fresh", "10.0.0.2", now)->wait(), Clock::duration::zero());
}

TEST(RegistrationLimit, TakesSoManyPerAddressAndInAllWithinAnHour) {
    // Refused attempts use up nothing: b at 3 min is taken as the third although a was refused at
    // 2. An entry stops counting at exactly 60 minutes: at 63 min b's has gone, leaving those of
    // 61 and 62, so c fits. At 64 min c has used up its own two as well as the total, and AllFull
    // is the verdict that wins.
    RegistrationLimit limit({.perAddress = 2, .inAll = 3});
    const auto t0 = RegistrationLimit::Clock::now();
    using V = RegistrationLimit::Verdict;
    const struct {
        const char* address;
        std::chrono::minutes at;
        V verdict;
    } steps[] = {
        {"a", 0min, V::Taken},    {"a", 1min, V::Taken},    {"a", 2min, V::AddressFull}, {"b", 3min, V::Taken},
        {"c", 4min, V::AllFull},  {"a", 61min, V::Taken},   {"c", 62min, V::Taken},      {"c", 63min, V::Taken},
        {"c", 64min, V::AllFull}, {"d", 65min, V::AllFull}, {"d", 125min, V::Taken},
    };
    for (const auto& step : steps)
        EXPECT_EQ(limit.take(step.address, t0 + step.at), step.verdict) << step.address << " at " << step.at.count();
    // A limit of zero refuses the very first registration.
    RegistrationLimit closed({.perAddress = 0, .inAll = 200});
    EXPECT_EQ(closed.take("a", t0), V::AddressFull);
}

TEST(Passwords, HashesVerifyAndBrokenStringsAreUnusable) {
    const std::string stored = hashPassword("it's 비밀");
    EXPECT_TRUE(isPasswordHash(stored));
    EXPECT_EQ(stored.find("비밀"), std::string::npos);
    EXPECT_NE(hashPassword("it's 비밀"), stored) << "salted";
    PasswordVerifier verifier(2);
    EXPECT_EQ(verifier.check("a", "it's 비밀", stored), PasswordCheck::Match);
    EXPECT_EQ(verifier.check("a", "it's 비밀", stored), PasswordCheck::Match) << "remembered";
    // Asked after two matches on the same hash, so an earlier success must not let a different
    // password through.
    EXPECT_EQ(verifier.check("a", "its 비밀", stored), PasswordCheck::Mismatch);
    EXPECT_EQ(verifier.check("b", "it's 비밀", stored), PasswordCheck::Match) << "the hash alone decides";
    // Unusable is kept apart from Mismatch for stored text that isn't a whole hash of the expected
    // kind. The first row equals the password tried, so plain text in storage must not match by
    // comparison. The last swaps the ten characters of "$argon2id$" for the prefix of another
    // variant and leaves the rest intact.
    for (const std::string& broken :
         {std::string("pass01"), std::string(""), std::string("$argon2id$v=19$m=65536,t=2,p=1$x"), stored.substr(0, 40),
          std::string("$argon2i$") + stored.substr(10)})
        EXPECT_EQ(verifier.check("a", "pass01", broken), PasswordCheck::Unusable) << broken;
}

} // namespace
