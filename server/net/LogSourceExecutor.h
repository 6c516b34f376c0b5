#pragma once
// An executor that runs every function of another one with a LogSource in scope, so that whatever
// a connection's coroutines log, on whichever thread they resume (its loop, the statement pool),
// counts against the budget of its peer's address (see server/common/Log.h). Every resumption of
// a coroutine spawned on it goes through execute().

#include "server/common/Log.h"

#include <asio/execution.hpp>
#include <asio/prefer.hpp>
#include <asio/query.hpp>
#include <asio/require.hpp>
#include <string>
#include <type_traits>
#include <utility>

namespace server {

template <typename Inner>
class LogSourceExecutor {
public:
    // source must outlive every function run through this executor.
    LogSourceExecutor(Inner inner, const std::string* source) noexcept
        : m_inner(std::move(inner))
        , m_source(source) {}

    template <typename Function>
    void execute(Function&& f) const {
        asio::execution::execute(m_inner, [source = m_source, f = std::forward<Function>(f)]() mutable {
            const LogSource scope(source);
            std::move(f)();
        });
    }

    template <typename Property>
    auto query(const Property& p) const noexcept -> decltype(asio::query(std::declval<const Inner&>(), p)) {
        return asio::query(m_inner, p);
    }
    template <typename Property>
    auto require(const Property& p) const
        -> LogSourceExecutor<std::decay_t<decltype(asio::require(std::declval<const Inner&>(), p))>> {
        return {asio::require(m_inner, p), m_source};
    }
    template <typename Property>
    auto prefer(const Property& p) const
        -> LogSourceExecutor<std::decay_t<decltype(asio::prefer(std::declval<const Inner&>(), p))>> {
        return {asio::prefer(m_inner, p), m_source};
    }

    friend bool operator==(const LogSourceExecutor& a, const LogSourceExecutor& b) noexcept {
        return a.m_inner == b.m_inner && a.m_source == b.m_source;
    }
    friend bool operator!=(const LogSourceExecutor& a, const LogSourceExecutor& b) noexcept { return !(a == b); }

private:
    Inner m_inner;
    const std::string* m_source;
};

} // namespace server
