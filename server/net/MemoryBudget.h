#pragma once
// A number of bytes shared by all connections, for buffers whose size a peer chooses: a share is
// taken before the bytes are allocated and given back when they are freed, so that many peers at
// once cannot make the server allocate more than the budget.

#include <atomic>
#include <cstddef>
#include <optional>
#include <utility>

namespace server {

class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t bytes)
        : m_left(bytes) {}

    class Share {
    public:
        Share(MemoryBudget& budget, std::size_t bytes)
            : m_budget(&budget)
            , m_bytes(bytes) {}
        Share(Share&& other) noexcept
            : m_budget(std::exchange(other.m_budget, nullptr))
            , m_bytes(other.m_bytes) {}
        Share& operator=(Share&& other) noexcept {
            std::swap(m_budget, other.m_budget);
            std::swap(m_bytes, other.m_bytes);
            return *this;
        }
        ~Share() {
            if (m_budget)
                m_budget->m_left.fetch_add(m_bytes, std::memory_order_relaxed);
        }

    private:
        MemoryBudget* m_budget;
        std::size_t m_bytes;
    };

    // Nothing when fewer than `bytes` are left.
    std::optional<Share> take(std::size_t bytes) {
        std::size_t left = m_left.load(std::memory_order_relaxed);
        do {
            if (left < bytes)
                return std::nullopt;
        } while (!m_left.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
        return Share(*this, bytes);
    }

private:
    std::atomic<std::size_t> m_left;
};

} // namespace server
