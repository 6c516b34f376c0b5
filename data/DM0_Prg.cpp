/*
 * Builds the pool first, then the session, which reads its name from the pool because the settings
 * argument has been moved from.
 */
#include "data/DM0_Prg.h"

TDM0::TDM0(remotequery::ConnectionSettings settings)
    : m_pool(std::move(settings))
    , m_session(m_pool, m_pool.settings().sessionName) {}

void TDM0::setConnectionLostHandler(std::function<void()> handler) {
    m_session.setConnectionLostHandler(std::move(handler));
}
