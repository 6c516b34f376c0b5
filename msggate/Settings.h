#pragma once
// msggate.ini: the host name the stand-in answers to, its outbox folder and its accounts.
//
//   [gateway]
//   host = fax.tavrel.local
//   outbox = /var/spool/faxclient/outbox     (optional; relative to this file)
//   fax_pages = no                           (optional, default yes: every job gets fax.tiff)
//   renderer = /opt/faxclient/faxrender      (optional; default faxrender beside this library)
//   render_time_limit = 300                  (optional, seconds)
//
//   [account tavrel_fax]
//   password_hash = $argon2id$...            (made by msggate_passwd)
//   prepaid = yes
//
// The file is UTF-8. Lines starting with '#' or ';' are comments.

#include "msggate/FaxPages.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace msggate {

struct Account {
    std::string passwordHash; // libsodium crypto_pwhash_str form, never the password itself
    bool prepaid = false;
};

struct Settings {
    std::string host;
    std::filesystem::path outbox;
    // Set when every job is to carry its fax pages (fax_pages = yes).
    std::optional<FaxPageRenderer> faxPages;
    std::map<std::string, Account> accounts;
};

// MSGGATE_INI when set, else msggate.ini in the folder of the running program.
std::filesystem::path settingsPath();
// Reads and checks the file; throws std::runtime_error saying what is wrong and where.
Settings loadSettings(const std::filesystem::path& path);

} // namespace msggate
