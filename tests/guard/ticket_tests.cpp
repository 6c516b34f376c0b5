// Tickets, the key file and the guessing throttle on their own, where every byte and every second
// can be controlled.

#include "server/guard/FailureThrottle.h"
#include "server/guard/Passwords.h"
#include "server/guard/Tickets.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace server;
using namespace std::chrono_literals;

// A fixed instant handed to issue and check, so that no ticket test depends on the machine's
// clock.
const TicketBook::Clock::time_point kNoon = TicketBook::Clock::from_time_t(1'798'801'200);

TEST(Tickets, AnyChangedOrMissingByteMakesAForgery) {
    const TicketBook book(TicketKey::random());
    const std::string ticket = book.issue({"o'neil 홍", 4711}, kNoon).ticket;
    const TicketCheck good = book.check(ticket, kNoon);
    // If the unchanged ticket were not valid, the Forged results below would prove nothing, so the
    // test stops here.
    ASSERT_EQ(good.state, TicketState::Valid);
    EXPECT_EQ(good.member, (MemberClaim{"o'neil 홍", 4711}));

    for (std::size_t i = 0; i < ticket.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string changed = ticket;
            // XOR with one shifted bit flips exactly that bit, so the copy differs from the ticket
            // in every round; a ticket of n bytes gets 8n such copies.
            changed[i] = static_cast<char>(changed[i] ^ (1 << bit));
            ASSERT_EQ(book.check(changed, kNoon).state, TicketState::Forged) << "byte " << i << " bit " << bit;
        }
        // The index stops one short of the size, so the cuts run from the empty string to a ticket
        // lacking just its last byte.
        ASSERT_EQ(book.check(ticket.substr(0, i), kNoon).state, TicketState::Forged) << "cut at " << i;
    }
    EXPECT_EQ(book.check(ticket + "x", kNoon).state, TicketState::Forged);
    EXPECT_EQ(TicketBook(TicketKey::random()).check(ticket, kNoon).state, TicketState::Forged) << "another key";
}

// What a ticket claims, before any check: the exact ID and number, nothing like them.
TEST(Tickets, ClaimTheirOwnMemberOnly) {
    const TicketBook book(TicketKey::random());
    const std::string ticket = book.issue({"member01", 7}, kNoon).ticket;
    const struct {
        MemberClaim member;
        bool claimed;
    } cases[] = {
        {{"member01", 7}, true},  {{"member01", 8}, false}, {{"member0", 7}, false},
        {{"member012", 7}, false}, {{"MEMBER01", 7}, false}, {{"", 7}, false},
    };
    // The function is given neither a key nor a time, so a true answer tells what the ticket says
    // and not that it is genuine or still valid.
    for (const auto& c : cases)
        EXPECT_EQ(TicketBook::claims(ticket, c.member), c.claimed) << c.member.id << " " << c.member.count;
    for (std::size_t cut = 0; cut < ticket.size(); ++cut)
        EXPECT_FALSE(TicketBook::claims(ticket.substr(0, cut), {"member01", 7})) << "cut at " << cut;
}

TEST(Tickets, ExpireAfterTheirLifetime) {
    const TicketBook book(TicketKey::random(), 12h);
    const std::string ticket = book.issue({"a", 1}, kNoon).ticket;
    EXPECT_EQ(book.check(ticket, kNoon + 12h - 1s).state, TicketState::Valid);
    // The lifetime excludes its end: one second before twelve hours the ticket is valid, at twelve
    // hours exactly it has expired.
    EXPECT_EQ(book.check(ticket, kNoon + 12h).state, TicketState::Expired);
    // The expiry counts seconds since the epoch: 1,798,801,200 plus 43,200 for twelve hours gives
    // 1,798,844,400.
    EXPECT_EQ(book.issue({"a", 1}, kNoon).expiresAt, 1'798'801'200 + 12 * 3600);
}

TEST(Tickets, KeyFilesHoldSixtyFourHexDigits) {
    // The process number keeps test runs that overlap on one machine out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("faxdb-keys-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto write = [&](const std::string& name, const std::string& content) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the caller reads it.
        std::ofstream(dir / name) << content;
        return dir / name;
    };
    const TicketKey key = TicketKey::random();
    const TicketKey read = TicketKey::fromFile(write("good", key.fileText()));
    EXPECT_EQ(read.bytes, key.bytes);
    // Two servers with the same file accept each other's tickets.
    EXPECT_EQ(TicketBook(read).check(TicketBook(key).issue({"m", 2}, kNoon).ticket, kNoon).state, TicketState::Valid);
    // In turn: too short, the right length but not hex digits, a good key with two digits too
    // many, and an empty file.
    for (const auto& bad : {std::string("abc\n"), std::string(64, 'g'), key.fileText() + "00", std::string()})
        EXPECT_THROW(TicketKey::fromFile(write("bad", bad)), std::runtime_error) << bad;
    EXPECT_THROW(TicketKey::fromFile(dir / "missing"), std::runtime_error);
    std::filesystem::remove_all(dir);
}

TEST(FailureThrottle, SlowsAMemberOrAnAddressAfterTenFailuresInAMinute) {
    FailureThrottle throttle;
    const auto t0 = FailureThrottle::Clock::now();
    // Nine failures from nine different addresses raise the member's count to nine while each
    // address stays at one.
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(throttle.recordFailure("victim", "10.0.0." + std::to_string(i), t0));
    EXPECT_EQ(throttle.delayFor("victim", "10.9.9.9", t0), 0s);
    EXPECT_TRUE(throttle.recordFailure("victim", "10.0.0.99", t0)) << "the tenth failure is the one to log";
    EXPECT_FALSE(throttle.recordFailure("victim", "10.0.0.98", t0)) << "logged once, not per failure";
    EXPECT_EQ(throttle.delayFor("victim", "10.9.9.9", t0 + 59s), FailureThrottle::kDelay);
    EXPECT_EQ(throttle.delayFor("other", "10.9.9.9", t0 + 59s), 0s) << "another member from a clean address";
    EXPECT_EQ(throttle.delayFor("victim", "10.9.9.9", t0 + 61s), 0s) << "the minute has passed";

    // One address guessing many members is slowed for all of them.
    for (int i = 0; i < 10; ++i)
        throttle.recordFailure(std::string("m").append(std::to_string(i)), "192.0.2.1", t0);
    // Each of the ten members failed once here, so only the address's own count can have reached
    // ten; the member asked about has no failures at all.
    EXPECT_EQ(throttle.delayFor("fresh", "192.0.2.1", t0 + 1s), FailureThrottle::kDelay);
}

TEST(Passwords, HashesVerifyAndBrokenStringsAreUnusable) {
    const std::string stored = hashPassword("it's 비밀");
    EXPECT_TRUE(isPasswordHash(stored));
    EXPECT_EQ(stored.find("비밀"), std::string::npos);
    EXPECT_NE(hashPassword("it's 비밀"), stored) << "salted";
    PasswordVerifier verifier(2);
    EXPECT_EQ(verifier.check("a", "it's 비밀", stored), PasswordCheck::Match);
    EXPECT_EQ(verifier.check("a", "it's 비밀", stored), PasswordCheck::Match) << "remembered";
    EXPECT_EQ(verifier.check("a", "its 비밀", stored), PasswordCheck::Mismatch);
    EXPECT_EQ(verifier.check("b", "it's 비밀", stored), PasswordCheck::Match) << "the hash alone decides";
    // The first string equals the password tried, so a plain-text entry must not match by
    // comparison. The last one swaps the ten characters of the "$argon2id$" prefix for another
    // variant's name and leaves the rest of a good hash as it was.
    for (const std::string& broken :
         {std::string("pass01"), std::string(""), std::string("$argon2id$v=19$m=65536,t=2,p=1$x"), stored.substr(0, 40),
          std::string("$argon2i$") + stored.substr(10)})
        EXPECT_EQ(verifier.check("a", "pass01", broken), PasswordCheck::Unusable) << broken;
}

} // namespace
