/*
 * Keeps admitted templates in shards picked by the hash of the text. In each shard a list holds
 * the entries in order of use, and one map per dialect finds them; both dialects share the list
 * and its byte limit. Map keys are views into the text of the list entries, so an entry enters the
 * list before the map and leaves the map before the list.
 */
#include "server/gate/StatementCache.h"

#include <functional>

namespace server {

namespace {

std::size_t footprint(std::string_view text, const StatementTemplate& admitted) {
    // The entry, its list node and map node, and the texts it holds.
    constexpr std::size_t kOverhead = 256;
    const AdmittedStatement& s = admitted.statement;
    std::size_t bytes = kOverhead + text.size() + s.shapeKey.size() + s.sql.size() +
                        (s.memberId ? s.memberId->size() : 0) + admitted.clockParams.size() * sizeof(std::size_t);
    for (const BoundParam& p : s.params)
        bytes += sizeof(BoundParam) + p.value.size();
    return bytes;
}

} // namespace

StatementCache::StatementCache(std::size_t maxBytes)
    : m_maxShardBytes(maxBytes / kShards) {}

StatementCache::Shard& StatementCache::shardOf(std::string_view text) {
    return m_shards[std::hash<std::string_view>{}(text) % kShards];
}

std::optional<StatementTemplate> StatementCache::find(std::string_view text, Dialect dialect) {
    Shard& shard = shardOf(text);
    const std::lock_guard lock(shard.mutex);
    auto& byText = shard.byText[static_cast<std::size_t>(dialect)];
    const auto found = byText.find(text);
    if (found == byText.end())
        return std::nullopt;
    // splice relinks the node without moving it, so the stored iterators and keys stay valid.
    shard.recent.splice(shard.recent.begin(), shard.recent, found->second);
    // A copy made under the lock, which the caller may change and which outlives eviction.
    return found->second->admitted;
}

void StatementCache::add(std::string_view text, Dialect dialect, const StatementTemplate& admitted) {
    if (text.size() > kMaxCachedText)
        return;
    const std::size_t bytes = footprint(text, admitted);
    if (bytes > m_maxShardBytes)
        return;
    Shard& shard = shardOf(text);
    const std::lock_guard lock(shard.mutex);
    auto& byText = shard.byText[static_cast<std::size_t>(dialect)];
    if (byText.contains(text))
        return; // another thread admitted the same text meanwhile
    shard.recent.push_front(Entry{std::string(text), dialect, admitted, bytes});
    // The key must view the stored text, not the caller's, which may be gone later.
    byText.emplace(shard.recent.front().text, shard.recent.begin());
    shard.bytes += bytes;
    // The new entry fits the limit alone and sits in front, so it survives this loop.
    while (shard.bytes > m_maxShardBytes) {
        const Entry& oldest = shard.recent.back();
        shard.byText[static_cast<std::size_t>(oldest.dialect)].erase(oldest.text);
        shard.bytes -= oldest.bytes;
        shard.recent.pop_back();
    }
}

std::size_t StatementCache::bytes() const {
    std::size_t total = 0;
    for (const Shard& shard : m_shards) {
        const std::lock_guard lock(shard.mutex);
        total += shard.bytes;
    }
    return total;
}

} // namespace server
