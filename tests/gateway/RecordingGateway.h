#pragma once
// A recording double of the gateway library's function table: it records every argument of every
// call in order and answers as the test scripted it.

#include "gateway/GatewayLibrary.h"

#include <array>
#include <string>
#include <vector>

namespace test {

// One call: the function's name and each argument rendered as text. Integers are "i:<n>", texts
// "s:<bytes>" (or "null"), output addresses "out" (or "null"), the notification routine "notify".
struct RecordedCall {
    std::string function;
    std::vector<std::string> args;
};

struct GatewayScript {
    int32_t bindResult = 1;
    int32_t userInfoResult = 1;
    int32_t userInfoError = 0;
    // Written into the first buffer as it stands (no zero byte added).
    std::array<char, GatewayBufferSize> userInfoBuffer1{"SESSION-42"};
    int32_t moneyResult = 1;
    int32_t moneyError = 0;
    int32_t moneyValue1 = 2;
    int32_t moneyValue2 = 23;
    int32_t submitResult = 1;
};

struct GatewayRecorder {
    GatewayScript script;
    std::vector<RecordedCall> calls;
    // What the notification routine answered when the double called it during bind.
    int32_t notifyAnswer = 0;
};

// The process-wide recorder behind recordingGatewayFunctions(); reset() clears it.
GatewayRecorder& recorder();
void resetRecorder();
GatewayFunctions recordingGatewayFunctions();

} // namespace test
