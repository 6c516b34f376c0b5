// Per-user key file plus machine id, feeding a libsodium secretbox.

#include "platform/protect/Protect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr qsizetype keyFileSize = 32;
constexpr qsizetype machineIdLimit = 256;
constexpr char derivationLabel[] = "faxclient saved password v1";

[[noreturn]] void fail(const QString& text) {
    throw std::runtime_error(text.toStdString());
}

void initSodium() {
    if (sodium_init() < 0)
        fail(QStringLiteral("The crypto library (libsodium) cannot be initialised."));
}

// The secretbox key, wiped when it goes out of scope.
struct SecretKey {
    SecretKey() = default;
    ~SecretKey() { sodium_memzero(bytes, sizeof bytes); }
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    unsigned char bytes[crypto_secretbox_KEYBYTES];
};

// A QByteArray whose contents are wiped when it goes out of scope.
struct WipedBytes {
    explicit WipedBytes(QByteArray b)
        : bytes(std::move(b)) {}
    ~WipedBytes() { sodium_memzero(bytes.data(), static_cast<size_t>(bytes.size())); }
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    QByteArray bytes;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now so that a failing close is seen; false when it failed.
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Removes a temporary file on every way out of the function that made it.
class TemporaryName {
public:
    explicit TemporaryName(std::string name)
        : m_name(std::move(name)) {}
    ~TemporaryName() { ::unlink(m_name.c_str()); }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
};

// Reads at most limit bytes of a regular file; nullopt when it is missing or unreadable.
std::optional<QByteArray> readSmallFile(const QString& path, qsizetype limit) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> readMachineId(const ProtectStore& store) {
    std::optional<QByteArray> id = readSmallFile(store.machineIdFile, machineIdLimit);
    if (!id)
        return std::nullopt;
    *id = id->trimmed();
    if (id->isEmpty() || id->size() > machineIdLimit)
        return std::nullopt;
    return id;
}

std::optional<QByteArray> readKeyFile(const ProtectStore& store) {
    std::optional<QByteArray> key = readSmallFile(store.keyFile, keyFileSize);
    if (!key || key->size() != keyFileSize)
        return std::nullopt;
    return key;
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes a fresh random key, mode 0600, whole or not at all. When another process created the
// key meanwhile, that one is kept (link() never replaces a file).
void createKeyFile(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            fail(QStringLiteral("The folder %1 for the password key cannot be created. Check its permissions.")
                     .arg(folder));
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    std::string pattern = QFile::encodeName(path).toStdString() + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data()); // mkstemp creates the file with mode 0600
    if (fd < 0)
        fail(QStringLiteral("The password key %1 cannot be created: %2.").arg(path, errnoText(errno)));
    FileDescriptor file(fd);
    TemporaryName temporary(pattern);

    unsigned char key[keyFileSize];
    randombytes_buf(key, sizeof key);
    qsizetype written = 0;
    while (written < keyFileSize) {
        const ssize_t n = ::write(file.get(), key + written, static_cast<size_t>(keyFileSize - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            sodium_memzero(key, sizeof key);
            fail(QStringLiteral("The password key %1 cannot be written: %2.").arg(path, errnoText(errno)));
        }
        written += n;
    }
    sodium_memzero(key, sizeof key);
    if (::fsync(file.get()) != 0 || !file.close())
        fail(QStringLiteral("The password key %1 cannot be written: %2.").arg(path, errnoText(errno)));
    if (::link(temporary.name().c_str(), QFile::encodeName(path).constData()) != 0 && errno != EEXIST)
        fail(QStringLiteral("The password key %1 cannot be stored: %2.").arg(path, errnoText(errno)));
}

void deriveKey(const QByteArray& keyFile, const QByteArray& machineId, SecretKey& out) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof out.bytes);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(derivationLabel), sizeof derivationLabel);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(keyFile.constData()),
                              static_cast<unsigned long long>(keyFile.size()));
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(machineId.constData()),
                              static_cast<unsigned long long>(machineId.size()));
    crypto_generichash_final(&state, out.bytes, sizeof out.bytes);
    sodium_memzero(&state, sizeof state);
}

} // namespace

ProtectStore defaultProtectStore() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString etcId = QStringLiteral("/etc/machine-id");
    const QString dbusId = QStringLiteral("/var/lib/dbus/machine-id");
    return {config + QStringLiteral("/faxclient/protect.key"), QFileInfo::exists(etcId) ? etcId : dbusId};
}

PasswordProtection::PasswordProtection(ProtectStore store)
    : m_store(std::move(store)) {}

QString PasswordProtection::protect(const QString& password) const {
    initSodium();
    const std::optional<QByteArray> machineId = readMachineId(m_store);
    if (!machineId)
        fail(QStringLiteral("The machine id cannot be read from %1, so the password cannot be saved.")
                 .arg(m_store.machineIdFile));
    if (!QFileInfo::exists(m_store.keyFile))
        createKeyFile(m_store.keyFile);
    std::optional<QByteArray> keyFile = readKeyFile(m_store);
    if (!keyFile)
        fail(QStringLiteral("The password key %1 is unreadable or damaged. Delete it and tick auto-login again.")
                 .arg(m_store.keyFile));
    const WipedBytes keyBytes(std::move(*keyFile));
    SecretKey key;
    deriveKey(keyBytes.bytes, *machineId, key);

    const WipedBytes clear(password.toUtf8());
    const auto clearSize = static_cast<size_t>(clear.bytes.size());
    QByteArray sealed(static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clearSize),
                      '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(clear.bytes.constData()), clearSize, nonce, key.bytes);

    QByteArray text(static_cast<qsizetype>(
                        sodium_base64_ENCODED_LEN(static_cast<size_t>(sealed.size()), sodium_base64_VARIANT_ORIGINAL)),
                    '\0');
    sodium_bin2base64(text.data(), static_cast<size_t>(text.size()),
                      reinterpret_cast<const unsigned char*>(sealed.constData()), static_cast<size_t>(sealed.size()),
                      sodium_base64_VARIANT_ORIGINAL);
    text.chop(1); // the terminating NUL
    return protectedFormMark() + QString::fromLatin1(text);
}

std::optional<QString> PasswordProtection::unprotect(const QString& value) const {
    try {
        if (!isProtectedForm(value) || sodium_init() < 0)
            return std::nullopt;
        const QString encoded = value.mid(protectedFormMark().size());
        for (const QChar c : encoded) {
            if (c.unicode() > 0x7f)
                return std::nullopt;
        }
        const QByteArray text = encoded.toLatin1();
        QByteArray sealed(text.size(), '\0');
        size_t sealedSize = 0;
        if (sodium_base642bin(reinterpret_cast<unsigned char*>(sealed.data()), static_cast<size_t>(sealed.size()),
                              text.constData(), static_cast<size_t>(text.size()), nullptr, &sealedSize, nullptr,
                              sodium_base64_VARIANT_ORIGINAL) != 0)
            return std::nullopt;
        if (sealedSize < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
            return std::nullopt;

        const std::optional<QByteArray> machineId = readMachineId(m_store);
        std::optional<QByteArray> keyFile = readKeyFile(m_store);
        if (!machineId || !keyFile)
            return std::nullopt;
        const WipedBytes keyBytes(std::move(*keyFile));
        SecretKey key;
        deriveKey(keyBytes.bytes, *machineId, key);

        const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
        const size_t boxSize = sealedSize - crypto_secretbox_NONCEBYTES;
        WipedBytes clear(QByteArray(static_cast<qsizetype>(boxSize - crypto_secretbox_MACBYTES), '\0'));
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.bytes.data()),
                                       nonce + crypto_secretbox_NONCEBYTES, boxSize, nonce, key.bytes) != 0)
            return std::nullopt;
        return QString::fromUtf8(clear.bytes);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace platform
