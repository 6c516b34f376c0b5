#pragma once
// Protects the saved password so that only the same user on the same machine can read it back.
// Where the system offers a per-user protection facility (Windows) that is used; elsewhere a
// random per-user key file, bound to the machine id, keys a libsodium secretbox.

#include <QString>
#include <optional>

namespace platform {

// Where the per-user key lives and where the machine id is read from. Systems that keep the key
// themselves ignore both.
struct ProtectStore {
    QString keyFile;
    QString machineIdFile;
};

// The user's key in $XDG_CONFIG_HOME/faxclient/protect.key and the system's machine id.
ProtectStore defaultProtectStore();

class PasswordProtection {
public:
    explicit PasswordProtection(ProtectStore store = defaultProtectStore());

    // The protected form of a password: the leading mark and base64 text without line breaks.
    // Creates the user's key on first use; throws std::runtime_error when that cannot be done.
    QString protect(const QString& password) const;
    // The password inside a protected value; nullopt for a value of another user or machine,
    // a damaged value or one without the mark. Never throws.
    std::optional<QString> unprotect(const QString& value) const;

private:
    ProtectStore m_store;
};

// True when the value begins with the mark of the protected form.
bool isProtectedForm(const QString& value);

// The mark that tells a protected value from a password stored in the clear.
QString protectedFormMark();

} // namespace platform
