#pragma once
// Protects the saved password so that only the same user on the same machine can read it back.
// Where the system offers a per-user protection facility (Windows) that is used; elsewhere a
// random per-user key file keys a libsodium secretbox, bound to the machine id where the machine
// has one (a fresh container has none: then to the user's key alone). A key that others may read
// is not used, as ssh treats its keys, and the next protect() replaces it.

#include <QString>
#include <optional>

namespace platform {

// Where the per-user key lives and where the machine id is read from (empty, or a file that is
// not there: no machine id). Systems that keep the key themselves ignore both.
struct ProtectStore {
    QString keyFile;
    QString machineIdFile;
};

// The user's key in $XDG_CONFIG_HOME/faxclient/protect.key and the system's machine id
// (/etc/machine-id, else /var/lib/dbus/machine-id, else none).
ProtectStore defaultProtectStore();

class PasswordProtection {
public:
    explicit PasswordProtection(ProtectStore store = defaultProtectStore());

    // The protected form of a password: the leading mark and base64 text without line breaks.
    // Creates the user's key on first use, and anew when others could read the old one; throws
    // std::runtime_error with a Korean text (the detail goes to the log) when that cannot be done.
    QString protect(const QString& password) const;
    // The password inside a protected value; nullopt for a value of another user or machine,
    // a damaged value or one without the mark. Never throws.
    std::optional<QString> unprotect(const QString& value) const;

private:
    ProtectStore m_store;
};

// True when the value begins with the mark of the protected form.
bool isProtectedForm(const QString& value);

// True for a protected value, and for one that is a protected value with a damaged or missing
// mark: the mark cut short, the mark with one character changed, dropped or added (whatever
// follows it), or a long run of base64 text behind at most a few characters. Such a value is
// never a password an older version kept in the clear.
bool looksProtected(const QString& value);

// The mark that tells a protected value from a password stored in the clear.
QString protectedFormMark();

} // namespace platform
