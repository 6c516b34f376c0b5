#pragma once
// The state of the stand-in gateway: the settings read at bind and the bound accounts with their
// session codes and notification routines. Every operation takes one lock; a refused request
// throws std::runtime_error with the reason, which the exported functions print.

#include "gateway/GatewayLibrary.h"
#include "msggate/Outbox.h"
#include "msggate/Settings.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace msggate {

// What every call after the bind names first (texts in UTF-8).
struct SessionKey {
    std::string account;
    std::string host;
    std::string sessionCode;
};

class Gateway {
public:
    static Gateway& instance();

    // Rereads the settings and binds the account when host and password match. The session code
    // is "0303" until userInfo hands out a fresh one.
    void bind(const std::string& account, const std::string& password, const std::string& host, XMsgGateNotify notify);
    // A fresh session code for the bound session; the old one stops working.
    std::string userInfo(const SessionKey& key);
    // True for a prepaid account.
    bool prepaid(const SessionKey& key);
    // Checks the files, writes the job into the outbox and then calls the notification routine.
    void submit(const SessionKey& key, Job job);

private:
    struct Bound {
        std::string sessionCode;
        XMsgGateNotify notify = nullptr;
        bool prepaid = false;
    };
    Bound& boundSession(const SessionKey& key); // caller holds m_mutex

    std::mutex m_mutex;
    std::optional<Settings> m_settings;
    std::map<std::string, Bound> m_bound;
    int32_t m_jobsAccepted = 0;
};

} // namespace msggate
