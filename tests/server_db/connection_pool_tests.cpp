// The blocking connection pool under many threads: never more connections than the limit, none
// leased twice at once, a connection given back wakes one waiting for it, and a wait that runs out
// is refused.

#include "server/db/ConnectionPool.h"
#include "tests/support/TestDatabases.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using server::ConnectionPool;

// Creates the database file first, so that the pool finds one to open. The file lies in the
// caller's folder, which each test declares ahead of the pool so that the pool is destroyed first.
std::string sqliteUrl(const testsupport::TempFolder& folder) {
    const std::string url = "sqlite:" + (folder.path() / "pool.db").string();
    server::openDatabase(url, server::OpenMode::Create);
    return url;
}

TEST(ConnectionPool, ManyThreadsShareTheLimitWithoutLeasingOneConnectionTwice) {
    const testsupport::TempFolder folder;
    constexpr std::size_t kLimit = 3;
    ConnectionPool pool(sqliteUrl(folder), kLimit, std::chrono::seconds(30));
    std::mutex mutex;
    // Connections are told apart by address: leased holds those out right now, seen each one ever
    // handed out. The mutex guards both sets and mostAtOnce.
    std::set<server::Database*> leased, seen;
    std::size_t mostAtOnce = 0;
    std::atomic<int> doubleLeases{0}, refusals{0};
    std::vector<std::thread> threads;
    // 16 threads with 300 turns each ask for 4800 leases of 3 connections, so threads have to wait
    // for one another.
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                try {
                    const auto lease = pool.acquire();
                    {
                        const std::lock_guard lock(mutex);
                        // The insert fails when the address is still in the set, which means
                        // another thread holds that connection.
                        if (!leased.insert(&*lease).second)
                            ++doubleLeases;
                        seen.insert(&*lease);
                        mostAtOnce = std::max(mostAtOnce, leased.size());
                    }
                    std::this_thread::yield();
                    // The address must leave the set before the connection goes back. The lease
                    // was declared first and so is destroyed last, after the erase; otherwise the
                    // next holder could find the address still there and count a double lease.
                    const std::lock_guard lock(mutex);
                    leased.erase(&*lease);
                } catch (const server::PoolExhausted&) {
                    ++refusals;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(doubleLeases, 0);
    EXPECT_EQ(refusals, 0);
    EXPECT_LE(mostAtOnce, kLimit);
    EXPECT_LE(seen.size(), kLimit);
}

// The waiter's wait is long: a give-back it missed would show as a lease only once the wait ran out.
TEST(ConnectionPool, AConnectionGivenBackGoesToTheThreadWaitingForIt) {
    const testsupport::TempFolder folder;
    constexpr auto kWait = std::chrono::seconds(20);
    ConnectionPool pool(sqliteUrl(folder), 2, kWait);
    // In an optional, so that reset() can give the connection back at a chosen moment.
    std::optional<ConnectionPool::Lease> first(pool.acquire());
    const auto second = pool.acquire();
    std::atomic<bool> leased{false};
    std::chrono::steady_clock::duration waited{};
    std::thread waiter([&] {
        const auto start = std::chrono::steady_clock::now();
        const auto lease = pool.acquire();
        waited = std::chrono::steady_clock::now() - start;
        leased = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // most likely waiting by now
    EXPECT_FALSE(leased);
    first.reset();
    // waited is a plain variable; the join orders the waiter's write before the read below.
    waiter.join();
    EXPECT_TRUE(leased);
    EXPECT_LT(waited, kWait);
}

TEST(ConnectionPool, AWaitThatRunsOutIsRefusedNamingTheLimit) {
    const testsupport::TempFolder folder;
    ConnectionPool pool(sqliteUrl(folder), 2, std::chrono::milliseconds(50));
    const auto first = pool.acquire();
    const auto second = pool.acquire();
    std::string refusal;
    // Both leases stay out until the join returns. Had acquire() handed out a third, refusal would
    // stay empty and the check would fail.
    std::thread([&] {
        try {
            pool.acquire();
        } catch (const server::PoolExhausted& e) {
            refusal = e.what();
        }
    }).join();
    EXPECT_NE(refusal.find("all 2 database connections are busy"), std::string::npos) << refusal;
}

} // namespace
