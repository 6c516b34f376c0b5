// GatewayClient against a recording double of the library's function table.

#include "RecordingGateway.h"
#include "gateway/GatewayClient.h"

#include <gtest/gtest.h>

using test::RecordedCall;
using test::recorder;
using Args = std::vector<std::string>;

namespace {

// Given as bytes because a literal in this UTF-8 source would hold three bytes for each syllable,
// where code page 949 has two.
const std::string Hangul = "\xC7\xD1\xB1\xDB"; // "한글" in code page 949
const std::string Ttom = "\x8C\x63";           // "똠", outside EUC-KR, inside code page 949

// The four texts that user info, money status and submit share, in the order they are passed:
// account id, host name, session code, address. Only the code differs between the expectations.
Args sessionArgs(const std::string& code) {
    return {"s:tavrel_fax", "s:fax.tavrel.local", "s:" + code, "s:127.0.0.1"};
}

// The twelve output addresses are the eleven values and the error.
Args moneyArgs(const std::string& code) {
    Args a = sessionArgs(code);
    a.insert(a.end(), 12, "out");
    return a;
}

std::vector<std::string> functionsCalled() {
    std::vector<std::string> names;
    for (const auto& c : recorder().calls) {
        names.push_back(c.function);
    }
    return names;
}

// Runs the client against the recording double. The function table, host name and clock are
// settings that outlive a single test, so SetUp gives all three known values each time and a test
// may change them freely.
class GatewayClient : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetRecorder();
        setGatewayFunctions(test::recordingGatewayFunctions());
        setGatewayHostName(QString::fromLatin1(DefaultGatewayHostName));
        // A fixed time makes the default third text of a submit predictable: 2008-01-25 14:30:05
        // becomes "F:080125143005".
        setGatewayClock([] { return QDateTime(QDate(2008, 1, 25), QTime(14, 30, 5)); });
    }
    void TearDown() override {
        setGatewayFunctions({});
        setGatewayClock({});
    }

    // A bind whose calls are then forgotten, leaving the session code from user info.
    void bindQuietly() {
        // Relies on the script's default answers, with which user info and money status succeed
        // too. Clearing the calls lets a later submit be the only one recorded.
        ASSERT_TRUE(GatewayBind("tavrel_fax", "demo-fax-2008"));
        recorder().calls.clear();
    }
    // Expects exactly one recorded call. The reference points into the recorder, so it holds only
    // until the calls are cleared or another one is added.
    const Args& onlyCallArgs(const char* function) {
        EXPECT_EQ(functionsCalled(), std::vector<std::string>{function});
        return recorder().calls.back().args;
    }
};

// A successful bind makes three library calls. User info goes out under the starting session code
// 0303 and brings back SESSION-42, which money status must then carry; asking in another order
// would send the old code.
TEST_F(GatewayClient, BindPassesEveryArgumentInOrderAndTakesTheNewSessionCode) {
    EXPECT_TRUE(GatewayBind("tavrel_fax", "demo-fax-2008"));

    ASSERT_EQ(recorder().calls.size(), 3u);
    EXPECT_EQ(recorder().calls[0].function, "fn_x_bind");
    EXPECT_EQ(recorder().calls[0].args, (Args{"i:1", "s:tavrel_fax", "s:demo-fax-2008", "s:fax.tavrel.local", "i:1",
                                              "notify", "i:0", "i:0", "out"}));
    Args info = sessionArgs("0303");
    info.insert(info.end(), 5, "out");
    EXPECT_EQ(recorder().calls[1].function, "fn_x_user_info");
    EXPECT_EQ(recorder().calls[1].args, info);
    EXPECT_EQ(recorder().calls[2].function, "fn_x_money_status");
    EXPECT_EQ(recorder().calls[2].args, moneyArgs("SESSION-42"));

    // The recorder starts at 0, so 1 shows that the routine was really called and what it
    // answered.
    EXPECT_EQ(recorder().notifyAnswer, 1);
    const GatewaySession& s = gatewaySession();
    EXPECT_EQ(s.AccountId, "tavrel_fax");
    EXPECT_EQ(s.AccountPassword, "demo-fax-2008");
    EXPECT_EQ(s.HostName, "fax.tavrel.local");
    EXPECT_EQ(s.SessionCode, "SESSION-42");
    EXPECT_EQ(s.IpAddress, "127.0.0.1");
}

TEST_F(GatewayClient, TextsReachTheLibraryInCodePage949AndEmptyTextsAsAZeroByte) {
    setGatewayHostName("");
    // A refused bind stops after the first library call, which is what onlyCallArgs expects.
    recorder().script.bindResult = 0;
    EXPECT_FALSE(GatewayBind(QString::fromUtf8("한글"), QString::fromUtf8("똠")));
    EXPECT_EQ(onlyCallArgs("fn_x_bind"),
              (Args{"i:1", "s:" + Hangul, "s:" + Ttom, "s:", "i:1", "notify", "i:0", "i:0", "out"}));
}

TEST_F(GatewayClient, HostNameComesFromTheSetting) {
    setGatewayHostName("gw.example.kr");
    recorder().script.bindResult = 0;
    GatewayBind("a", "b");
    EXPECT_EQ(onlyCallArgs("fn_x_bind")[3], "s:gw.example.kr");
    EXPECT_EQ(gatewaySession().HostName, "gw.example.kr");
}

// Success is exactly 1, so 2 fails just as 0 and -1 do. The session is filled all the same, with
// the new account and the starting code 0303.
TEST_F(GatewayClient, BindThatIsNotOneFailsWithoutFurtherCallsButFillsTheSession) {
    for (const int32_t rc : {0, 2, -1}) {
        SCOPED_TRACE(rc);
        test::resetRecorder();
        recorder().script.bindResult = rc;
        EXPECT_FALSE(GatewayBind("other", "pw"));
        EXPECT_EQ(functionsCalled(), std::vector<std::string>{"fn_x_bind"});
        EXPECT_EQ(gatewaySession().AccountId, "other");
        EXPECT_EQ(gatewaySession().SessionCode, "0303");
        EXPECT_EQ(gatewaySession().IpAddress, "127.0.0.1");
    }
}

// The new code is taken only with result 1 and error 0: 1/5 fails by its error, 2/0 by its result.
// The double still writes SESSION-42 into the buffer in every case, so finding 0303 shows that the
// buffer was ignored. The bind goes on to money status and can still succeed.
TEST_F(GatewayClient, UserInfoFailureKeepsTheBindSessionCodeAndIsPassedOver) {
    struct Case {
        int32_t result;
        int32_t error;
    };
    for (const Case c : {Case{1, 5}, Case{0, 0}, Case{2, 0}, Case{-1, 3}}) {
        SCOPED_TRACE(testing::Message() << c.result << "/" << c.error);
        test::resetRecorder();
        recorder().script.userInfoResult = c.result;
        recorder().script.userInfoError = c.error;
        EXPECT_TRUE(GatewayBind("tavrel_fax", "demo-fax-2008"));
        ASSERT_EQ(recorder().calls.size(), 3u);
        EXPECT_EQ(recorder().calls[2].args, moneyArgs("0303"));
        EXPECT_EQ(gatewaySession().SessionCode, "0303");
    }
}

// The length must be limited by the buffer and not by a terminator: 33 letters without a zero byte
// give a code of exactly 33, passed on uncut to money status.
TEST_F(GatewayClient, SessionCodeIsReadFromAtMost33Bytes) {
    recorder().script.userInfoBuffer1.fill('A'); // no zero byte anywhere in the buffer
    EXPECT_TRUE(GatewayBind("tavrel_fax", "demo-fax-2008"));
    EXPECT_EQ(gatewaySession().SessionCode, QString(GatewayBufferSize, 'A'));
    EXPECT_EQ(recorder().calls[2].args[2], "s:" + std::string(GatewayBufferSize, 'A'));
}

TEST_F(GatewayClient, SessionCodeInCodePage949IsDecoded) {
    // The added zero byte ends the code after four bytes; without it "ION-42", the rest of the
    // default text, would follow.
    std::memcpy(recorder().script.userInfoBuffer1.data(), (Hangul + '\0').c_str(), Hangul.size() + 1);
    EXPECT_TRUE(GatewayBind("tavrel_fax", "demo-fax-2008"));
    EXPECT_EQ(gatewaySession().SessionCode, QString::fromUtf8("한글"));
    EXPECT_EQ(recorder().calls[2].args[2], "s:" + Hangul);
}

// The check passes only with result 1, error 0, first value 2 and second value 23 or 24. Each
// failing row breaks just one of these conditions; 22 and 25 mark the limits on both sides.
// GatewayBind returns the outcome of this check, after three calls in every case.
TEST_F(GatewayClient, MoneyStatusDecidesTheAccountCheck) {
    struct Case {
        int32_t result, error, value1, value2;
        bool expected;
    };
    const Case cases[] = {
        {1, 0, 2, 23, true},  {1, 0, 2, 24, true},  {1, 0, 2, 22, false}, {1, 0, 2, 25, false},
        {1, 0, 1, 23, false}, {1, 9, 2, 23, false}, {0, 0, 2, 23, false}, {2, 0, 2, 24, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.result << " " << c.error << " " << c.value1 << " " << c.value2);
        test::resetRecorder();
        recorder().script.moneyResult = c.result;
        recorder().script.moneyError = c.error;
        recorder().script.moneyValue1 = c.value1;
        recorder().script.moneyValue2 = c.value2;
        EXPECT_EQ(GatewayBind("tavrel_fax", "demo-fax-2008"), c.expected);
        EXPECT_EQ(recorder().calls.size(), 3u);
    }
}

// Semicolons are counted, not the items between them, so "a;b" gives 1 and "a;b;" gives 2. Only a
// list without any semicolon falls back to 1, or to 0 when empty.
TEST(CountItems, CountsSemicolonsAndANonEmptyListWithoutOneAsOne) {
    const std::pair<const char*, int32_t> cases[] = {
        {"", 0}, {"a", 1}, {";", 1}, {"a;b", 1}, {"a;b;", 2}, {";;", 2}, {"한글;똠;", 2}, {"한글", 1},
    };
    for (const auto& [list, expected] : cases) {
        EXPECT_EQ(CountItems(QString::fromUtf8(list)), expected) << list;
    }
}

// The library takes eighteen arguments: three integers, the four session texts and the eleven in
// rest. GatewaySubmitFax receives recipients and files first, but they travel at positions 13 and
// 17, behind the third and fourth texts at 8 and 9.
TEST_F(GatewayClient, SubmitPassesEveryArgumentInOrder) {
    bindQuietly();
    EXPECT_TRUE(GatewaySubmitFax("hong:0212345678", "/tmp/page.bmp", "hong", "3"));
    Args expected{"i:5", "i:2", "i:1"};
    for (const auto& a : sessionArgs("SESSION-42")) {
        expected.push_back(a);
    }
    const Args rest{
        "i:1", "s:hong", "s:3", "s:", "i:0", "i:1", "s:hong:0212345678", "s:", "s:", "i:1", "s:/tmp/page.bmp"};
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(onlyCallArgs("fn_x_submit_2"), expected);
}

// Each empty text gets its own default, independently of the other: the third becomes "F:" with
// the clock's time, the fourth "0".
TEST_F(GatewayClient, SubmitDefaultsEmptyThirdAndFourthTexts) {
    bindQuietly();
    struct Case {
        const char* third;
        const char* fourth;
        std::string thirdSent, fourthSent;
    };
    const Case cases[] = {
        {"", "", "s:F:080125143005", "s:0"},
        {"hong", "", "s:hong", "s:0"},
        {"", "7", "s:F:080125143005", "s:7"},
        {"홍", "x", "s:\xC8\xAB", "s:x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.third);
        // The session from bindQuietly stays; only the calls are dropped, since onlyCallArgs
        // accepts a single one.
        recorder().calls.clear();
        GatewaySubmitFax("a:1", "f.bmp", QString::fromUtf8(c.third), QString::fromUtf8(c.fourth));
        const Args& args = onlyCallArgs("fn_x_submit_2");
        EXPECT_EQ(args[8], c.thirdSent);
        EXPECT_EQ(args[9], c.fourthSent);
    }
}

// The counts follow the CountItems rule and the lists are never split, so the one path
// "/tmp/a;b;c.gif" is passed whole but announced as 2 files.
TEST_F(GatewayClient, SubmitPassesListsWholeWithTheirCounts) {
    bindQuietly();
    struct Case {
        const char* recipients;
        const char* files;
        int32_t recipientCount, fileCount;
    };
    const Case cases[] = {
        {"", "/tmp/a.bmp", 0, 1},             // an empty recipient list is not refused here
        {"a:1;b:2;", "/tmp/x;y/a.jpg", 2, 1}, // a ';' inside a path stays, and counts
        {"a:1", "/tmp/a;b;c.gif", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        recorder().calls.clear();
        GatewaySubmitFax(c.recipients, c.files, "hong", "");
        const Args& args = onlyCallArgs("fn_x_submit_2");
        EXPECT_EQ(args[12], "i:" + std::to_string(c.recipientCount));
        EXPECT_EQ(args[13], std::string("s:") + c.recipients);
        EXPECT_EQ(args[16], "i:" + std::to_string(c.fileCount));
        EXPECT_EQ(args[17], std::string("s:") + c.files);
    }
}

TEST_F(GatewayClient, SubmitAnswersTrueOnlyForOne) {
    bindQuietly();
    for (const int32_t rc : {1, 0, 2, -1}) {
        recorder().script.submitResult = rc;
        EXPECT_EQ(GatewaySubmitFax("a:1", "f.bmp", "", ""), rc == 1) << rc;
    }
}

// Submit does not ask whether the bind succeeded: it sends what the failed bind left in the
// session, hence the code 0303 at position 5.
TEST_F(GatewayClient, SubmitUsesTheSessionEvenAfterAFailedBind) {
    recorder().script.bindResult = 0;
    EXPECT_FALSE(GatewayBind("tavrel_fax", "wrong"));
    recorder().calls.clear();
    EXPECT_TRUE(GatewaySubmitFax("a:1", "f.bmp", "", ""));
    EXPECT_EQ(onlyCallArgs("fn_x_submit_2")[5], "s:0303");
}

// An emoji has no form in code page 949, and a zero inside a path would end the C string early, at
// "/tmp/a". Both are refused before the library is called.
TEST_F(GatewayClient, TextsWithoutACodePage949FormAreNotPassed) {
    EXPECT_FALSE(GatewayBind(QString::fromUtf8("tavrel😀"), "pw"));
    EXPECT_TRUE(recorder().calls.empty());

    // This bind also empties the recorder, so the last check covers the two submits alone.
    bindQuietly();
    EXPECT_FALSE(GatewaySubmitFax("a:1", QString::fromUtf8("/tmp/😀.bmp"), "", ""));
    EXPECT_FALSE(GatewaySubmitFax("a:1", QStringLiteral("/tmp/a") + QChar(0) + "b.bmp", "", ""));
    EXPECT_TRUE(recorder().calls.empty());
}

// With an empty table each operation must answer false instead of calling through a missing
// function.
TEST_F(GatewayClient, WithoutAFunctionTableEveryOperationFails) {
    setGatewayFunctions({});
    EXPECT_FALSE(GatewayBind("tavrel_fax", "demo-fax-2008"));
    EXPECT_FALSE(GatewayCheckAccount());
    EXPECT_FALSE(GatewaySubmitFax("a:1", "f.bmp", "", ""));
    EXPECT_TRUE(recorder().calls.empty());
}

// The extreme integers show that the answer stays 1 whatever is passed.
TEST(GatewayNotify, IgnoresItsArgumentsAndAnswersOne) {
    EXPECT_EQ(GatewayNotify(0, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(GatewayNotify(-1, INT32_MAX, INT32_MIN, 3, 4, 5, 6, 7), 1);
}

} // namespace
