#pragma once
// The statements the gate admitted, by their exact text and dialect: the same text always gets the
// same verdict and values, so a text seen before skips the lexing, the shape lookup and the checks
// of its literals. Only the clock places are filled anew for each request.
//
// Bounded in bytes, least recently used first out, so a flood of distinct texts cannot grow it.
// Split into shards, each with a lock of its own, so threads seldom wait for one another.

#include "server/gate/GateTypes.h"

#include <array>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace server {

// An admitted statement whose clock places (indexes into params) are still to be filled.
struct StatementTemplate {
    AdmittedStatement statement;
    std::vector<std::size_t> clockParams;
};

class StatementCache {
public:
    explicit StatementCache(std::size_t maxBytes);
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    std::optional<StatementTemplate> find(std::string_view text, Dialect dialect);
    // Texts longer than kMaxCachedText are not kept: the client's statements are far shorter.
    void add(std::string_view text, Dialect dialect, const StatementTemplate& admitted);
    // What the entries take, roughly, all shards together.
    std::size_t bytes() const;

    static constexpr std::size_t kMaxCachedText = 8 * 1024;

private:
    struct Entry {
        std::string text;
        Dialect dialect;
        StatementTemplate admitted;
        std::size_t bytes;
    };
    struct Shard {
        mutable std::mutex mutex;
        std::list<Entry> recent; // most recently used first
        std::array<std::unordered_map<std::string_view, std::list<Entry>::iterator>, 2> byText; // per dialect
        std::size_t bytes = 0;
    };
    static constexpr std::size_t kShards = 16;

    Shard& shardOf(std::string_view text);

    const std::size_t m_maxShardBytes;
    std::array<Shard, kShards> m_shards;
};

} // namespace server
