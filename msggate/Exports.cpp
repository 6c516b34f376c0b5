// The four C functions of libx_msggate_r.so. Each decodes its code page 949 texts, asks the
// Gateway and answers 1, or prints why not on stderr and answers 0.

#include "cp949/Cp949Codec.h"
#include "gateway/GatewayLibrary.h"
#include "msggate/Gateway.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using msggate::Gateway;
using msggate::SessionKey;

// A text from the caller in UTF-8. Control characters would break the job file's lines.
std::string text(const char* bytes, const char* what) {
    // Refusals thrown here name the field and not its content, so a password cannot reach stderr
    // through them.
    if (!bytes) {
        throw std::runtime_error(std::string(what) + " is a null pointer");
    }
    auto utf8 = cp949::toUtf8(bytes);
    if (!utf8) {
        throw std::runtime_error(std::string(what) + " is not code page 949 text");
    }
    // The bytes are read as unsigned char because the parts of a multi-byte UTF-8 character are
    // 0x80 or above; as a signed char they would be negative and pass for control characters. Tabs
    // and line ends are refused, and an empty text passes.
    for (const unsigned char c : *utf8) {
        if (c < 0x20 || c == 0x7F) {
            throw std::runtime_error(std::string(what) + " holds a control character");
        }
    }
    return *utf8;
}

// Hands the pointer back, so that a check and the first use fit in one expression.
template <typename T>
T* output(T* p, const char* what) {
    if (!p) {
        throw std::runtime_error(std::string(what) + " is a null pointer");
    }
    return p;
}

// The items of a ';' list; empty items (as after a trailing ';') are skipped.
std::vector<std::string> items(const std::string& list) {
    // For "a;;b;" the loop takes "a" at 0, finds nothing between the separators at 2, takes "b" at
    // 3 and, with start at 5, the length, sees one last empty item. Start then becomes 6 and the
    // loop ends.
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        // When no ';' is left, find returns npos, the largest size_t, and min turns it into the
        // end of the list.
        const size_t end = std::min(list.find(';', start), list.size());
        if (end > start) {
            out.push_back(list.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

// The client's count of a list: the number of ';', or 1 for a non-empty list without one.
int32_t countOf(const std::string& list) {
    // Must follow the same rule as CountItems in the client. Counting in the UTF-8 form is sound
    // because the byte of ';' never occurs inside a multi-byte character. This number only checks
    // the caller's count; the job itself is filled by items(), which finds two items in "a;b"
    // where this counts 1.
    const auto semicolons = static_cast<int32_t>(std::count(list.begin(), list.end(), ';'));
    return semicolons == 0 && !list.empty() ? 1 : semicolons;
}

// Turns a body that throws into the library's answer: 1 when it runs to its end, 0 with the reason
// on stderr otherwise. Output written before the throw stays written, so each body has to order
// its writes with that in mind.
template <typename Body>
int32_t answer(const char* function, Body body) {
    try {
        body();
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "msggate: %s refused: %s\n", function, e.what());
        return 0;
    } catch (...) { // nothing may unwind into the caller's C frames
        std::fprintf(stderr, "msggate: %s refused: internal error\n", function);
        return 0;
    }
}

// Braced initialisation runs left to right, so with several bad texts the account ID is the one
// named in the refusal.
SessionKey sessionKey(const char* accountId, const char* hostName, const char* sessionCode) {
    return SessionKey{text(accountId, "account ID"), text(hostName, "host name"), text(sessionCode, "session code")};
}

// The buffer must have GatewayBufferSize bytes. At most 32 are copied and a zero always follows,
// so a longer value is cut. The 16-digit session codes fit whole.
void putText(char* buffer, const std::string& value) {
    const size_t n = std::min(value.size(), static_cast<size_t>(GatewayBufferSize - 1));
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
}

} // namespace

extern "C" {

X_MSGGATE_API int32_t X_MSGGATE_CALL fn_x_bind(int32_t, const char* accountId, const char* password,
                                               const char* hostName, int32_t, XMsgGateNotify notify, int32_t, int32_t,
                                               int32_t* bindOut) {
    return answer("fn_x_bind", [&] {
        // Checked before the bind, so a null output pointer is refused without changing any
        // session. The value behind it is written only after success.
        int32_t* out = output(bindOut, "bind output");
        Gateway::instance().bind(text(accountId, "account ID"), text(password, "password"), text(hostName, "host name"),
                                 notify);
        *out = 1;
    });
}

X_MSGGATE_API int32_t X_MSGGATE_CALL fn_x_user_info(const char* accountId, const char* hostName,
                                                    const char* sessionCode, const char* ipAddress,
                                                    char* sessionCodeOut, char* buffer2, char* buffer3, char* buffer4,
                                                    int32_t* errorCode) {
    return answer("fn_x_user_info", [&] {
        // Set to 1 at once, so that every later refusal leaves an error code behind, and to 0 as
        // the last step.
        int32_t* error = output(errorCode, "error code");
        *error = 1;
        // All four pointers are tested before the Gateway is asked, because userInfo replaces the
        // session code. A refusal after that point would leave the caller with a code that no
        // longer works.
        char* buffers[] = {output(sessionCodeOut, "buffer 1"), output(buffer2, "buffer 2"), output(buffer3, "buffer 3"),
                           output(buffer4, "buffer 4")};
        // Called for its checks alone; the address is not used further.
        text(ipAddress, "IP address");
        const std::string code = Gateway::instance().userInfo(sessionKey(accountId, hostName, sessionCode));
        // Reached only once a new code exists, so a refused call leaves the caller's buffers as
        // they were. Buffers 2 to 4 come back as empty texts.
        for (char* b : buffers) {
            putText(b, "");
        }
        putText(buffers[0], code);
        *error = 0;
    });
}

X_MSGGATE_API int32_t X_MSGGATE_CALL fn_x_money_status(const char* accountId, const char* hostName,
                                                       const char* sessionCode, const char* ipAddress, int32_t* value1,
                                                       int32_t* value2, int32_t* value3, int32_t* value4,
                                                       int32_t* value5, int32_t* value6, int32_t* value7,
                                                       int32_t* value8, int32_t* value9, int32_t* value10,
                                                       int32_t* value11, int32_t* errorCode) {
    return answer("fn_x_money_status", [&] {
        int32_t* error = output(errorCode, "error code");
        *error = 1;
        // Every value is checked and zeroed before the account is looked up. The first two are
        // then overwritten with the pair that GatewayCheckAccount tests, while the other nine stay
        // 0.
        int32_t* values[] = {value1, value2, value3, value4, value5, value6, value7, value8, value9, value10, value11};
        for (int32_t* v : values) {
            *output(v, "money status value") = 0;
        }
        text(ipAddress, "IP address");
        const bool prepaid = Gateway::instance().prepaid(sessionKey(accountId, hostName, sessionCode));
        *value1 = 2;
        *value2 = prepaid ? 23 : 24;
        *error = 0;
    });
}

// The parameters without names are accepted and ignored. The answer comes after the job is written
// and the notification routine has returned.
X_MSGGATE_API int32_t X_MSGGATE_CALL fn_x_submit_2(int32_t, int32_t, int32_t, const char* accountId,
                                                   const char* hostName, const char* sessionCode, const char* ipAddress,
                                                   int32_t, const char* third, const char* fourth, const char*, int32_t,
                                                   int32_t recipientCount, const char* recipients, const char*,
                                                   const char*, int32_t fileCount, const char* files) {
    return answer("fn_x_submit_2", [&] {
        text(ipAddress, "IP address");
        const std::string recipientList = text(recipients, "recipient list");
        const std::string fileList = text(files, "file list");
        // "A;B;" must come with 2 and "A" with 1. Two empty lists with counts of 0 pass here and
        // are refused later by Gateway::submit.
        if (recipientCount != countOf(recipientList) || fileCount != countOf(fileList)) {
            throw std::runtime_error("the recipient or file count does not match its list");
        }
        msggate::Job job;
        job.third = text(third, "third text");
        job.fourth = text(fourth, "fourth text");
        job.recipients = items(recipientList);
        for (const auto& f : items(fileList)) {
            job.files.emplace_back(f);
        }
        // The job is moved, since submit takes it by value and completes it with the account name.
        Gateway::instance().submit(sessionKey(accountId, hostName, sessionCode), std::move(job));
    });
}
}
