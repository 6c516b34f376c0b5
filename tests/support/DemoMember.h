#pragma once
// The demo member that `faxdb init --demo` seeds, and two statements the fax client sends for it,
// in the client's own text: its login (its row by ID and password; the answer brings its ticket)
// and its send history over every day.

#include <string>

namespace testsupport {

inline const std::string kDemoLogin = "Select * From GOGAEK\nWhere G_ID = 'member01' and G_PASS = 'pass01'";
inline const std::string kDemoSendHistory =
    "Select * From SF_DB\n"
    "Where SF_GUBUN = 'FAX' and SF_YN <> '대기' and SF_DATE > '2000-01-01'and SF_DATE < '2100-01-01' And "
    "G_ID='member01'\n"
    "Order By SF_DATE Desc,SF_TIME Desc";

} // namespace testsupport
