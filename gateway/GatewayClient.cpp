/*
 * Drives the message-gateway library through a replaceable function table and keeps one session
 * for the whole process. Binding fills the session and then runs the account check, which may swap
 * the session code before it asks for the money status; submitting uses whatever session is there
 * at that moment. Before a library call, the texts it takes are converted to code page 949, and
 * one that cannot be converted stops the operation with a log line. The function table must be
 * installed first, because without it the operations answer false.
 */
#include "gateway/GatewayClient.h"

#include "cp949/Cp949.h"

#include <QLoggingCategory>
#include <array>
#include <optional>

Q_LOGGING_CATEGORY(lcGateway, "fax.gateway")

namespace {

// The setters and the operations all work on the one instance of this. An empty clock means the
// system clock, and the host name here is only the setting: it reaches the session at the next
// GatewayBind.
struct GatewayModule {
    GatewaySession session;
    GatewayFunctions functions;
    std::function<QDateTime()> clock;
    QString hostName = QString::fromLatin1(DefaultGatewayHostName);
};

// Built on first use, so a setter may be called before anything else in this module has run.
GatewayModule& gatewayModule() {
    static GatewayModule module;
    return module;
}

// All four entries must be set. A partly filled table counts as none, which lets the operations
// call any entry without testing it again.
bool functionsInstalled() {
    const GatewayFunctions& f = gatewayModule().functions;
    if (f.bind && f.userInfo && f.moneyStatus && f.submit) {
        return true;
    }
    qCWarning(lcGateway) << "no gateway library functions installed; the call is not made";
    return false;
}

// A text as the library takes it: code page 949, zero-terminated (QByteArray::constData() always
// is, and points at a zero byte when empty). An inner zero byte would cut the text short on the
// other side, so such a text is refused like an unencodable one. The log names the field only.
std::optional<QByteArray> libraryText(const char* field, const QString& text) {
    auto bytes = toCp949(text);
    if (!bytes || bytes->contains('\0')) {
        qCWarning(lcGateway) << "the gateway" << field << "cannot be passed in code page 949; the call is not made";
        return std::nullopt;
    }
    return bytes;
}

// The four session texts that every call after the bind passes first.
struct SessionTexts {
    // The byte arrays own the converted texts. Pointers from constData() hold only while this
    // object lives, so callers keep it in a local across the library call.
    QByteArray accountId;
    QByteArray hostName;
    QByteArray sessionCode;
    QByteArray ipAddress;

    static std::optional<SessionTexts> of(const GatewaySession& s) {
        // All four are converted before the test, so the log names each field that fails and not
        // just the first.
        auto id = libraryText("account ID", s.AccountId);
        auto host = libraryText("host name", s.HostName);
        auto code = libraryText("session code", s.SessionCode);
        auto ip = libraryText("IP address", s.IpAddress);
        if (!id || !host || !code || !ip) {
            return std::nullopt;
        }
        return SessionTexts{*id, *host, *code, *ip};
    }
};

QDateTime localNow() {
    const auto& clock = gatewayModule().clock;
    return clock ? clock() : QDateTime::currentDateTime();
}

} // namespace

const GatewaySession& gatewaySession() {
    return gatewayModule().session;
}

void setGatewayFunctions(const GatewayFunctions& functions) {
    gatewayModule().functions = functions;
}

void setGatewayClock(std::function<QDateTime()> clock) {
    gatewayModule().clock = std::move(clock);
}

void setGatewayHostName(const QString& hostName) {
    gatewayModule().hostName = hostName;
}

// "A;B;" gives 2, "A" gives 1 and an empty list gives 0. A list without a closing ';' counts one
// less than its items once it has a separator: "A;B" gives 1. The library in msggate/ recounts by
// the same rule and refuses a mismatch, so both sides must change together.
int32_t CountItems(const QString& list) {
    // Counting ';' characters equals counting byte 0x3B of the code page 949 form: 0x3B is never
    // the second byte of a two-byte character there.
    const auto semicolons = static_cast<int32_t>(list.count(QLatin1Char(';')));
    return semicolons == 0 && !list.isEmpty() ? 1 : semicolons;
}

// The signature must stay that of XMsgGateNotify, since the library calls it through that pointer
// type.
int32_t X_MSGGATE_CALL GatewayNotify(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return 1;
}

// Each bind starts again from session code "0303", even if an earlier account check had replaced
// it, because the library in msggate/ also resets the code to that value when it binds.
bool GatewayBind(const QString& accountId, const QString& password) {
    GatewayModule& m = gatewayModule();
    m.session.AccountId = accountId;
    m.session.AccountPassword = password;
    m.session.HostName = m.hostName;
    m.session.SessionCode = QStringLiteral("0303");
    m.session.IpAddress = QStringLiteral("127.0.0.1");
    if (!functionsInstalled()) {
        return false;
    }

    const auto id = libraryText("account ID", m.session.AccountId);
    const auto pw = libraryText("password", m.session.AccountPassword);
    const auto host = libraryText("host name", m.session.HostName);
    if (!id || !pw || !host) {
        return false;
    }
    // The library wants somewhere to write, but the value is not read afterwards; only the return
    // code decides.
    int32_t bindOut = 0;
    const int32_t rc =
        m.functions.bind(1, id->constData(), pw->constData(), host->constData(), 1, &GatewayNotify, 0, 0, &bindOut);
    qCInfo(lcGateway) << "bind of gateway account" << m.session.AccountId << "at" << m.session.HostName << "answered"
                      << rc;
    if (rc != 1) {
        return false;
    }
    return GatewayCheckAccount();
}

// Needs a session filled by GatewayBind. User information is asked first because it may hand out
// the code that the money status call must then carry.
bool GatewayCheckAccount() {
    GatewayModule& m = gatewayModule();
    if (!functionsInstalled()) {
        return false;
    }
    // Holds its own copies, so replacing the session code further down does not disturb the texts
    // passed to the first call.
    const auto before = SessionTexts::of(m.session);
    if (!before) {
        return false;
    }

    // Cleared so that nothing of ours is read if the library writes less than it should.
    std::array<std::array<char, GatewayBufferSize>, 4> buffers{};
    int32_t errorCode = 0;
    const int32_t infoRc =
        m.functions.userInfo(before->accountId.constData(), before->hostName.constData(),
                             before->sessionCode.constData(), before->ipAddress.constData(), buffers[0].data(),
                             buffers[1].data(), buffers[2].data(), buffers[3].data(), &errorCode);
    // A failure here does not end the check. The old session code is kept and the money status
    // call decides whether the account is usable.
    if (infoRc != 1) {
        qCInfo(lcGateway) << "user info answered" << infoRc << "- keeping the session code";
    } else if (errorCode != 0) {
        qCInfo(lcGateway) << "user info reported error code" << errorCode << "- keeping the session code";
    } else {
        // The length stops at the first zero byte or at 33 bytes, so a buffer filled to the end
        // without a terminator is not read past its end.
        const QByteArray raw(buffers[0].data(), qstrnlen(buffers[0].data(), GatewayBufferSize));
        if (const auto code = fromCp949(raw)) {
            m.session.SessionCode = *code;
        } else {
            qCWarning(lcGateway) << "the session code from user info is not code page 949; keeping"
                                 << m.session.SessionCode;
        }
    }

    // Converted again because the session code may just have changed; the library in msggate/
    // refuses the previous code once it has issued a new one.
    const auto now = SessionTexts::of(m.session);
    if (!now) {
        return false;
    }
    std::array<int32_t, 11> values{};
    // Cleared so that an error left by the user information call cannot be taken for one of this
    // call.
    errorCode = 0;
    const int32_t moneyRc =
        m.functions.moneyStatus(now->accountId.constData(), now->hostName.constData(), now->sessionCode.constData(),
                                now->ipAddress.constData(), &values[0], &values[1], &values[2], &values[3], &values[4],
                                &values[5], &values[6], &values[7], &values[8], &values[9], &values[10], &errorCode);
    if (moneyRc != 1) {
        qCWarning(lcGateway) << "money status answered" << moneyRc;
        return false;
    }
    qCInfo(lcGateway) << "money status: error code" << errorCode << "values" << values[0] << values[1];
    // Only the first two of the eleven values count. The library in msggate/ writes 2 and then 23
    // for a prepaid account or 24 for another, and both pass.
    return errorCode == 0 && values[0] == 2 && (values[1] == 23 || values[1] == 24);
}

bool GatewaySubmitFax(const QString& recipients, const QString& files, QString third, QString fourth) {
    GatewayModule& m = gatewayModule();
    if (third.isEmpty()) {
        // On 21 December 2026 at 10:20:30 this gives "F:261221102030". Two jobs in the same second
        // get the same text.
        third = QStringLiteral("F:") + localNow().toString(QStringLiteral("yyMMddHHmmss"));
    }
    if (fourth.isEmpty()) {
        fourth = QStringLiteral("0");
    }
    const int32_t recipientCount = CountItems(recipients);
    const int32_t fileCount = CountItems(files);
    if (!functionsInstalled()) {
        return false;
    }

    // Everything is converted before the one test below, so all failing fields are logged. These
    // locals also keep the bytes alive while the library reads them.
    const auto session = SessionTexts::of(m.session);
    const auto thirdBytes = libraryText("third text", third);
    const auto fourthBytes = libraryText("fourth text", fourth);
    const auto recipientBytes = libraryText("recipient list", recipients);
    const auto fileBytes = libraryText("file list", files);
    if (!session || !thirdBytes || !fourthBytes || !recipientBytes || !fileBytes) {
        return false;
    }
    // Stands for the text arguments the client leaves blank; the library takes empty texts there,
    // not null pointers.
    const char* const empty = "";
    const int32_t rc = m.functions.submit(5, 2, 1, session->accountId.constData(), session->hostName.constData(),
                                          session->sessionCode.constData(), session->ipAddress.constData(), 1,
                                          thirdBytes->constData(), fourthBytes->constData(), empty, 0, recipientCount,
                                          recipientBytes->constData(), empty, empty, fileCount, fileBytes->constData());
    qCInfo(lcGateway) << "submit of" << recipientCount << "recipient(s) and" << fileCount << "file(s) answered" << rc;
    return rc == 1;
}
