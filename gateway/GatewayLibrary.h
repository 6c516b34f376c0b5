#pragma once
// The four functions of the message-gateway library x_msggate_r, as the client calls them, and the
// notification routine the library calls back. Plain C declarations: the stand-in library in
// msggate/ includes this header too, so both sides agree on every argument list.
//
// Integers are 32-bit signed; texts are zero-terminated code page 949 byte strings, never null;
// every 33-byte buffer and every int32_t* output belongs to the caller and is valid only during
// the call.

#include <cstdint>

// The library's standard Windows calling convention matters only on 32-bit Windows.
#if defined(_WIN32) && !defined(_WIN64)
#define X_MSGGATE_CALL __stdcall
#else
#define X_MSGGATE_CALL
#endif

// The library exports its functions; everyone else just declares them.
#if defined(X_MSGGATE_BUILDING) && defined(_WIN32)
#define X_MSGGATE_API __declspec(dllexport)
#elif defined(X_MSGGATE_BUILDING)
#define X_MSGGATE_API __attribute__((visibility("default")))
#else
#define X_MSGGATE_API
#endif

// Size of each output buffer of fn_x_user_info, terminating zero included when there is one.
inline constexpr int GatewayBufferSize = 33;

extern "C" {

// Called by the library with eight values; the answer is 1.
typedef int32_t(X_MSGGATE_CALL* XMsgGateNotify)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);

// Binds an account; 1 means bound. The client passes (1, id, password, host, 1, notify, 0, 0, &out).
X_MSGGATE_API int32_t X_MSGGATE_CALL fn_x_bind(int32_t option1, const char* accountId, const char* password,
                                               const char* hostName, int32_t option5, XMsgGateNotify notify,
                                               int32_t option7, int32_t option8, int32_t* bindOut);

// User information of a bound account; success is 1 with *errorCode 0, then sessionCode holds the
// session code to use from now on. Each buffer has GatewayBufferSize bytes.
X_MSGGATE_API int32_t X_MSGGATE_CALL fn_x_user_info(const char* accountId, const char* hostName,
                                                    const char* sessionCode, const char* ipAddress,
                                                    char* sessionCodeOut, char* buffer2, char* buffer3, char* buffer4,
                                                    int32_t* errorCode);

// Money status of the account: eleven values and an error code.
X_MSGGATE_API int32_t X_MSGGATE_CALL fn_x_money_status(const char* accountId, const char* hostName,
                                                       const char* sessionCode, const char* ipAddress, int32_t* value1,
                                                       int32_t* value2, int32_t* value3, int32_t* value4,
                                                       int32_t* value5, int32_t* value6, int32_t* value7,
                                                       int32_t* value8, int32_t* value9, int32_t* value10,
                                                       int32_t* value11, int32_t* errorCode);

// Submits one fax job; 1 means accepted. The client passes (5, 2, 1, id, host, session, ip, 1,
// third, fourth, "", 0, recipientCount, recipients, "", "", fileCount, files).
X_MSGGATE_API int32_t X_MSGGATE_CALL fn_x_submit_2(int32_t option1, int32_t option2, int32_t option3,
                                                   const char* accountId, const char* hostName, const char* sessionCode,
                                                   const char* ipAddress, int32_t option8, const char* third,
                                                   const char* fourth, const char* text11, int32_t option12,
                                                   int32_t recipientCount, const char* recipients, const char* text15,
                                                   const char* text16, int32_t fileCount, const char* files);
}

// The library's functions as a table, so the client can be pointed at a recording double.
struct GatewayFunctions {
    decltype(&fn_x_bind) bind = nullptr;
    decltype(&fn_x_user_info) userInfo = nullptr;
    decltype(&fn_x_money_status) moneyStatus = nullptr;
    decltype(&fn_x_submit_2) submit = nullptr;
};

// The table filled from the library the program is linked with. Defined in the gateway_linked
// library, so only targets that link x_msggate_r can call it.
GatewayFunctions linkedGatewayFunctions();
