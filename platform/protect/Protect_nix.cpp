// Per-user key file, bound to the machine id where the machine has one, feeding a libsodium
// secretbox.

#include "platform/protect/Protect.h"
#include "platform/protect/ProtectLog.h"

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
#include <vector>

namespace platform {

namespace {

constexpr qsizetype keyFileSize = 32;
constexpr qsizetype machineIdLimit = 256;
constexpr char derivationLabel[] = "faxclient saved password v1";

// The member reads text in Korean (it reaches the error report); the detail goes to the log.
[[noreturn]] void fail(const QString& text, const QString& detail) {
    qCWarning(lcProtect).noquote() << detail;
    throw std::runtime_error(text.toStdString());
}

QString notSaved(const QString& why) {
    return why + QStringLiteral(" 비밀번호를 저장하지 못했습니다. 다음에는 비밀번호를 직접 입력하시기 바랍니다.");
}

void initSodium() {
    if (sodium_init() < 0)
        fail(notSaved(QStringLiteral("암호화 기능을 시작할 수 없어")),
             QStringLiteral("libsodium cannot be initialised"));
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

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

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

// The machine id, or nothing on a machine without one (a fresh container has none); then the
// key binds to the user's key file alone.
std::optional<QByteArray> readMachineId(const ProtectStore& store) {
    if (store.machineIdFile.isEmpty())
        return std::nullopt;
    std::optional<QByteArray> id = readSmallFile(store.machineIdFile, machineIdLimit);
    if (!id)
        return std::nullopt;
    *id = id->trimmed();
    if (id->isEmpty() || id->size() > machineIdLimit)
        return std::nullopt;
    return id;
}

// Whether others may reach the key, as ssh judges a private key: a key file that is not a plain
// file of this user with mode 0600 (or stricter), or a key folder of another user or open to
// others, is not used. Only looks; says why in the log.
bool keyIsPrivate(const QString& keyFile) {
    const QByteArray file = QFile::encodeName(keyFile);
    const QByteArray folder = QFile::encodeName(QFileInfo(keyFile).absolutePath());
    struct stat st {};
    if (::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
        qCWarning(lcProtect).noquote() << "the password key folder" << folder << "is open to others (mode"
                                       << QString::number(st.st_mode & 07777, 8) << "): its key is not used";
        return false;
    }
    if (::lstat(file.constData(), &st) == 0 &&
        (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
        qCWarning(lcProtect).noquote() << "the password key" << file << "is open to others or not a plain file (mode"
                                       << QString::number(st.st_mode & 07777, 8) << "): it is not used";
        return false;
    }
    return true;
}

// A key others may have read is of no use: closes the folder to others and removes the key, so
// that a fresh one takes its place. What was protected with the old key cannot be read any more.
void replaceOpenKey(const QString& keyFile) {
    if (keyIsPrivate(keyFile))
        return;
    const QString folder = QFileInfo(keyFile).absolutePath();
    const QString cannotReplace = notSaved(
        QStringLiteral("비밀번호 열쇠 파일 %1을(를) 다른 사용자가 읽을 수 있어 새로 만들어야 하는데, 바꿀 수 없어")
            .arg(QDir::toNativeSeparators(keyFile)));
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0 &&
        ::chmod(QFile::encodeName(folder).constData(), st.st_mode & 0700) != 0)
        fail(cannotReplace,
             QStringLiteral("cannot close the key folder %1 to others: %2").arg(folder, errnoText(errno)));
    if (::unlink(QFile::encodeName(keyFile).constData()) != 0 && errno != ENOENT)
        fail(cannotReplace, QStringLiteral("cannot remove the open key %1: %2").arg(keyFile, errnoText(errno)));
    if (!keyIsPrivate(keyFile))
        fail(cannotReplace, QStringLiteral("the key folder %1 is not this user's").arg(folder));
    qCWarning(lcProtect).noquote() << "the password key" << keyFile << "is replaced by a new one";
}

std::optional<QByteArray> readKeyFile(const ProtectStore& store) {
    std::optional<QByteArray> key = readSmallFile(store.keyFile, keyFileSize);
    if (!key || key->size() != keyFileSize)
        return std::nullopt;
    return key;
}

// Writes a fresh random key, mode 0600, whole or not at all. When another process created the
// key meanwhile, that one is kept (link() never replaces a file).
void createKeyFile(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            fail(notSaved(QStringLiteral("비밀번호 열쇠를 둘 폴더 %1을(를) 만들 수 없어")
                              .arg(QDir::toNativeSeparators(folder))),
                 QStringLiteral("the folder %1 for the password key cannot be created").arg(folder));
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    std::string pattern = QFile::encodeName(path).toStdString() + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data()); // mkstemp creates the file with mode 0600
    const QString cannotWrite =
        notSaved(QStringLiteral("비밀번호 열쇠 파일 %1을(를) 만들 수 없어").arg(QDir::toNativeSeparators(path)));
    if (fd < 0)
        fail(cannotWrite, QStringLiteral("the password key %1 cannot be created: %2").arg(path, errnoText(errno)));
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
            fail(cannotWrite, QStringLiteral("the password key %1 cannot be written: %2").arg(path, errnoText(errno)));
        }
        written += n;
    }
    sodium_memzero(key, sizeof key);
    if (::fsync(file.get()) != 0 || !file.close())
        fail(cannotWrite, QStringLiteral("the password key %1 cannot be written: %2").arg(path, errnoText(errno)));
    if (::link(temporary.name().c_str(), QFile::encodeName(path).constData()) != 0 && errno != EEXIST)
        fail(cannotWrite, QStringLiteral("the password key %1 cannot be stored: %2").arg(path, errnoText(errno)));
}

// The secretbox key: BLAKE2b over the label, the user's key and, where there is one, the machine id.
void deriveKey(const QByteArray& keyFile, const std::optional<QByteArray>& machineId, SecretKey& out) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof out.bytes);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(derivationLabel), sizeof derivationLabel);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(keyFile.constData()),
                              static_cast<unsigned long long>(keyFile.size()));
    if (machineId)
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(machineId->constData()),
                                  static_cast<unsigned long long>(machineId->size()));
    crypto_generichash_final(&state, out.bytes, sizeof out.bytes);
    sodium_memzero(&state, sizeof state);
}

} // namespace

ProtectStore defaultProtectStore() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QString machineId;
    for (const QString& candidate : {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")}) {
        if (QFileInfo(candidate).isFile()) {
            machineId = candidate;
            break;
        }
    }
    return {config + QStringLiteral("/faxclient/protect.key"), machineId};
}

PasswordProtection::PasswordProtection(ProtectStore store)
    : m_store(std::move(store)) {}

QString PasswordProtection::protect(const QString& password) const {
    initSodium();
    const std::optional<QByteArray> machineId = readMachineId(m_store);
    replaceOpenKey(m_store.keyFile);
    if (!QFileInfo::exists(m_store.keyFile))
        createKeyFile(m_store.keyFile);
    std::optional<QByteArray> keyFile = readKeyFile(m_store);
    if (!keyFile)
        fail(
            notSaved(
                QStringLiteral("비밀번호 열쇠 파일 %1이(가) 손상되어").arg(QDir::toNativeSeparators(m_store.keyFile))) +
                QStringLiteral(" 그 파일을 지운 뒤 자동로그인을 다시 선택하시기 바랍니다."),
            QStringLiteral("the password key %1 is unreadable or damaged").arg(m_store.keyFile));
    const WipedBytes keyBytes(std::move(*keyFile));
    SecretKey key;
    deriveKey(keyBytes.bytes, machineId, key);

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

        if (!keyIsPrivate(m_store.keyFile))
            return std::nullopt;
        std::optional<QByteArray> keyFile = readKeyFile(m_store);
        if (!keyFile)
            return std::nullopt;
        const WipedBytes keyBytes(std::move(*keyFile));
        const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
        const size_t boxSize = sealedSize - crypto_secretbox_NONCEBYTES;
        WipedBytes clear(QByteArray(static_cast<qsizetype>(boxSize - crypto_secretbox_MACBYTES), '\0'));
        // Bound to this machine's id where it has one; a value written while it had none opens
        // with the user's key alone.
        const std::optional<QByteArray> machineId = readMachineId(m_store);
        std::vector<std::optional<QByteArray>> bindings{machineId};
        if (machineId)
            bindings.emplace_back(std::nullopt);
        for (const std::optional<QByteArray>& binding : bindings) {
            SecretKey key;
            deriveKey(keyBytes.bytes, binding, key);
            if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.bytes.data()),
                                           nonce + crypto_secretbox_NONCEBYTES, boxSize, nonce, key.bytes) == 0)
                return QString::fromUtf8(clear.bytes);
        }
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace platform
