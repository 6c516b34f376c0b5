#pragma once
// Connection data module: the transport settings, the connection pool and the session
// "Main_K1" through which every query reaches the data server. Connects on the first request.

#include "platform/remotequery/ConnectionPool.h"
#include "platform/remotequery/ConnectionSettings.h"
#include "platform/remotequery/Session.h"

#include <functional>

class TDM0 {
public:
    explicit TDM0(remotequery::ConnectionSettings settings = {});
    TDM0(const TDM0&) = delete;
    TDM0& operator=(const TDM0&) = delete;

    const remotequery::ConnectionSettings& settings() const { return m_pool.settings(); }
    remotequery::ConnectionPool& pool() { return m_pool; }
    remotequery::Session& session() { return m_session; }

    // Runs when a request fails for a transport reason, before that request throws to its
    // caller. The program shell shows its message and requests termination here.
    void setConnectionLostHandler(std::function<void()> handler);

private:
    remotequery::ConnectionPool m_pool;
    remotequery::Session m_session;
};
