#include "cp949/Cp949.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp949, EncodesAndDecodesKoreanAndAscii) {
    const std::pair<const char*, QByteArray> cases[] = {
        {"", QByteArray()},
        {"ID=hong", QByteArray("ID=hong")},
        {"한글", QByteArray("\xC7\xD1\xB1\xDB")},
        {"똠", QByteArray("\x8C\x63")}, // an extended code page 949 syllable, not in EUC-KR
        {"서버에러", QByteArray("\xBC\xAD\xB9\xF6\xBF\xA1\xB7\xAF")},
    };
    for (const auto& [utf8, bytes] : cases) {
        const QString text = QString::fromUtf8(utf8);
        EXPECT_EQ(toCp949(text), bytes) << utf8;
        EXPECT_EQ(fromCp949(bytes), text) << utf8;
    }
}

TEST(Cp949, RefusesWhatItCannotConvert) {
    EXPECT_EQ(toCp949(QString::fromUtf8("fax 😀")), std::nullopt);
    EXPECT_EQ(toCp949(QString(QChar(0xD800))), std::nullopt); // a lone surrogate
    EXPECT_EQ(fromCp949(QByteArray("\xC7")), std::nullopt);   // a lead byte cut short
    EXPECT_EQ(fromCp949(QByteArray("\xFF\xFF")), std::nullopt);
}

TEST(Cp949, LongTextsConvertWhole) {
    const QString text = QString::fromUtf8("한글a").repeated(5000);
    const auto bytes = toCp949(text);
    ASSERT_TRUE(bytes);
    // Each repeat takes five bytes, two for each syllable and one for the letter, so 25,000 in
    // all. A conversion that stopped at a fixed buffer would fall short.
    EXPECT_EQ(bytes->size(), 5 * 5000);
    EXPECT_EQ(fromCp949(*bytes), text);
}

// The data server's columns count these bytes: a syllable takes two, so 20 bytes hold 10 of them.
TEST(Cp949, SizeCountsTheBytesOfTheCodePage) {
    const std::pair<const char*, qsizetype> cases[] = {
        {"", 0},
        {"member01", 8},
        {"한글", 4},
        {"똠방", 4},          // extended syllables take two bytes as well
        {"홍길동 a-1", 10},   // syllables, a blank, letters and digits
        {"（주）테스트", 12}, // full-width signs are two-byte characters of the code page
        {"fax 😀", 6},         // a character the code page lacks counts as two
        {"😀한", 4},
    };
    for (const auto& [utf8, size] : cases)
        EXPECT_EQ(cp949Size(QString::fromUtf8(utf8)), size) << utf8;
    EXPECT_EQ(cp949Size(QString(QChar(0xD800))), 2); // a lone surrogate
    EXPECT_EQ(cp949Size(QString::fromUtf8("한글a").repeated(5000)), 5 * 5000);
}

} // namespace
