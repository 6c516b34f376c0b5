// The places of large opens, on one event loop: a request whose member, address or total share is
// full waits, one whose shares are free goes ahead of it, a place given back goes to the first that
// fits, and a wait that runs out is refused naming the full share.

#include "server/db/ConnectionPool.h"
#include "server/db/LargeOpenShares.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using server::LargeOpenShares;

// A request for a place, started on the loop; what it got, once it has.
struct Asker {
    std::optional<LargeOpenShares::Place> place;
    std::string refusal;
    bool done = false;
};

void ask(asio::io_context& io, LargeOpenShares& shares, Asker& asker, std::string member, std::string address) {
    asio::co_spawn(
        io,
        [&shares, &asker, member, address]() -> asio::awaitable<void> {
            try {
                asker.place.emplace(co_await shares.take(member, address));
            } catch (const server::PoolExhausted& e) {
                asker.refusal = e.what();
            }
            asker.done = true;
        },
        asio::detached);
}

TEST(LargeOpenShares, AFullShareWaitsWhileOthersGoAheadAndAPlaceGivenBackGoesToTheFirstThatFits) {
    asio::io_context io;
    LargeOpenShares shares({3, 1, 2}, std::chrono::seconds(10));
    Asker first, sameMember, sameAddress, thirdOfAddress, otherMachine, beyondTotal;
    ask(io, shares, first, "a", "10.0.0.1");
    ask(io, shares, sameMember, "a", "10.0.0.2");     // member a's one place is taken
    ask(io, shares, sameAddress, "b", "10.0.0.1");    // the address's second place
    ask(io, shares, thirdOfAddress, "c", "10.0.0.1"); // the address's two places are taken
    ask(io, shares, otherMachine, "d", "10.0.0.3");   // the third place in all
    ask(io, shares, beyondTotal, "e", "10.0.0.4");    // all three are taken
    io.poll();
    EXPECT_TRUE(first.place && sameAddress.place && otherMachine.place);
    EXPECT_FALSE(sameMember.done || thirdOfAddress.done || beyondTotal.done);

    // Member a's place: the first waiter that fits now is a's second open.
    first.place.reset();
    io.poll();
    EXPECT_TRUE(sameMember.place.has_value());
    EXPECT_FALSE(thirdOfAddress.done || beyondTotal.done);

    // An address place: c waited first and fits now.
    sameAddress.place.reset();
    io.poll();
    EXPECT_TRUE(thirdOfAddress.place.has_value());
    EXPECT_FALSE(beyondTotal.done);

    otherMachine.place.reset();
    io.poll();
    EXPECT_TRUE(beyondTotal.place.has_value());
}

TEST(LargeOpenShares, AWaitThatRunsOutIsRefusedNamingTheFullShare) {
    struct Case {
        server::LargeOpenLimits limits;
        std::string secondMember, secondAddress, named;
    };
    const std::vector<Case> cases = {
        {{4, 1, 4}, "a", "10.0.0.2", "this member already has 1 large answers"},
        {{4, 4, 1}, "b", "10.0.0.1", "this address already has 1 large answers"},
        {{1, 4, 4}, "b", "10.0.0.2", "all 1 database connections for large answers are busy"},
    };
    for (const Case& c : cases) {
        asio::io_context io;
        LargeOpenShares shares(c.limits, std::chrono::milliseconds(50));
        Asker holder, refused;
        ask(io, shares, holder, "a", "10.0.0.1");
        ask(io, shares, refused, c.secondMember, c.secondAddress);
        io.run_for(std::chrono::seconds(5));
        ASSERT_TRUE(refused.done) << c.named;
        EXPECT_FALSE(refused.place.has_value());
        EXPECT_NE(refused.refusal.find(c.named), std::string::npos) << refused.refusal;
        // The refused one holds no place: the holder's end frees the share for the next.
        holder.place.reset();
        Asker next;
        ask(io, shares, next, c.secondMember, c.secondAddress);
        io.restart();
        io.poll();
        EXPECT_TRUE(next.place.has_value()) << c.named;
    }
}

} // namespace
