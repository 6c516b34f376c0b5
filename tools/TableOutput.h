#pragma once
// How faxdb prints rows: tab-separated lines for reading on a terminal and for scripts, or CSV
// for a spreadsheet. Both start with a title row of the column names.

#include "protocol/ResultSet.h"

#include <ostream>
#include <string>

namespace faxdb {

enum class TableFormat { Tabs, Csv };

// A number as faxdb prints it: whole amounts without decimals, at most 15 significant digits.
std::string numberText(double v);

// A cell as text: null as nothing, dates as YYYY-MM-DD, times as HH:MM:SS[.mmm].
std::string cellText(const protocol::Value& v);

// The same with tabs and line breaks inside a text written as \t, \r and \n: one row, one line.
std::string oneLineText(const protocol::Value& v);

void writeTable(const protocol::ResultSet& rows, TableFormat format, std::ostream& out);

} // namespace faxdb
