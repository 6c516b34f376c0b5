#pragma once
// The sizes of the text columns the client writes, in code-page-949 bytes (cp949Size): a longer
// text does not fit the data server's tables. A Korean syllable takes two bytes.

namespace columnsize {

// GOGAEK, written by the registration window.
inline constexpr int G_ID = 20;
inline constexpr int G_PASS = 20;
inline constexpr int G_NAME = 40;
inline constexpr int G_HDP = 20;
inline constexpr int G_EMAIL = 30;

// SF_DB: each recipient of a send as typed, and the path of the file sent.
inline constexpr int SF_YOU_HDP = 20;
inline constexpr int SF_MEMO = 100;

} // namespace columnsize
