/*
 * Imitates the gateway library with four functions that record their arguments in one shared
 * recorder and then answer from the script held there. The script is read at the time of the call,
 * so a test resets the recorder first, sets its answers next and only then calls the client.
 * Output buffers that the script does not cover get recognisable filler, which exposes a client
 * reading the wrong one.
 */
#include "RecordingGateway.h"

#include <cstring>

namespace test {
namespace {

// Null and empty stay distinct: a null pointer gives "null", an empty text gives "s:".
std::string text(const char* p) {
    return p ? "s:" + std::string(p) : "null";
}
std::string integer(int32_t v) {
    return "i:" + std::to_string(v);
}
std::string out(const void* p) {
    return p ? "out" : "null";
}

int32_t X_MSGGATE_CALL bind(int32_t a1, const char* id, const char* pw, const char* host, int32_t a5,
                            XMsgGateNotify notify, int32_t a7, int32_t a8, int32_t* bindOut) {
    recorder().calls.push_back({"fn_x_bind",
                                {integer(a1), text(id), text(pw), text(host), integer(a5), notify ? "notify" : "null",
                                 integer(a7), integer(a8), out(bindOut)}});
    // The routine runs before bind returns and whatever bindResult is, so a bind scripted to fail
    // exercises it too.
    if (notify) {
        recorder().notifyAnswer = notify(7, -1, 0, 1, 2, 3, 4, 5);
    }
    return recorder().script.bindResult;
}

int32_t X_MSGGATE_CALL userInfo(const char* id, const char* host, const char* code, const char* ip, char* b1, char* b2,
                                char* b3, char* b4, int32_t* error) {
    recorder().calls.push_back(
        {"fn_x_user_info",
         {text(id), text(host), text(code), text(ip), out(b1), out(b2), out(b3), out(b4), out(error)}});
    const GatewayScript& s = recorder().script;
    // Copies the whole buffer, so a script without a zero byte leaves b1 unterminated for the
    // client to cope with.
    std::memcpy(b1, s.userInfoBuffer1.data(), GatewayBufferSize);
    // The following buffers are filled too, so a read beyond the first buffer's 33 bytes shows.
    for (char* b : {b2, b3, b4}) {
        std::memset(b, 'Z', GatewayBufferSize);
    }
    *error = s.userInfoError;
    return s.userInfoResult;
}

int32_t X_MSGGATE_CALL moneyStatus(const char* id, const char* host, const char* code, const char* ip, int32_t* v1,
                                   int32_t* v2, int32_t* v3, int32_t* v4, int32_t* v5, int32_t* v6, int32_t* v7,
                                   int32_t* v8, int32_t* v9, int32_t* v10, int32_t* v11, int32_t* error) {
    RecordedCall call{"fn_x_money_status", {text(id), text(host), text(code), text(ip)}};
    for (const int32_t* v : {v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, error}) {
        call.args.push_back(out(v));
    }
    recorder().calls.push_back(call);
    const GatewayScript& s = recorder().script;
    // v3 to v11 receive 100 to 108, so a client that took one of them for v1 or v2 would not find
    // the default 2 and 23.
    int32_t filler = 100;
    for (int32_t* v : {v3, v4, v5, v6, v7, v8, v9, v10, v11}) {
        *v = filler++;
    }
    *v1 = s.moneyValue1;
    *v2 = s.moneyValue2;
    *error = s.moneyError;
    return s.moneyResult;
}

int32_t X_MSGGATE_CALL submit(int32_t a1, int32_t a2, int32_t a3, const char* id, const char* host, const char* code,
                              const char* ip, int32_t a8, const char* third, const char* fourth, const char* t11,
                              int32_t a12, int32_t recipientCount, const char* recipients, const char* t15,
                              const char* t16, int32_t fileCount, const char* files) {
    recorder().calls.push_back(
        {"fn_x_submit_2",
         {integer(a1), integer(a2), integer(a3), text(id), text(host), text(code), text(ip), integer(a8), text(third),
          text(fourth), text(t11), integer(a12), integer(recipientCount), text(recipients), text(t15), text(t16),
          integer(fileCount), text(files)}});
    return recorder().script.submitResult;
}

} // namespace

GatewayRecorder& recorder() {
    static GatewayRecorder r;
    return r;
}

void resetRecorder() {
    // Assigning in place keeps references from recorder() valid, but references to earlier calls
    // or their arguments end here. The script returns to its defaults as well.
    recorder() = GatewayRecorder{};
}

GatewayFunctions recordingGatewayFunctions() {
    return GatewayFunctions{&bind, &userInfo, &moneyStatus, &submit};
}

} // namespace test
