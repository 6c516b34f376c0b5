#pragma once
// What both backends share when they turn database values into a typed result set: the column
// names the client expects and the text forms of dates, times and numbers.

#include "protocol/ResultSet.h"

#include <optional>
#include <string>
#include <string_view>

namespace server {

// The client reads fields under the schema's uppercase names (PostgreSQL folds them to lowercase)
// and the summary's unnamed aggregates as COUNT and SUM: "Count(SF_YN)" and "count" both give COUNT.
std::string resultColumnName(std::string_view nameFromDatabase);

// The type of an aggregate by its result name (COUNT: Integer; SUM, TOTAL, AVG: Float).
std::optional<protocol::ColumnType> aggregateType(std::string_view resultName);

// "YYYY-MM-DD" and "HH:MM:SS[.fraction]", as both backends store and print them.
std::optional<protocol::Date> parseIsoDate(std::string_view text);
std::optional<protocol::TimeOfDay> parseIsoTime(std::string_view text);

// Appends a cell given in the database's text form; throws DatabaseError when the text does not
// fit the column's type (the message names the column, never the value).
void appendTextForm(protocol::ResultSet& rows, protocol::ColumnType type, std::string_view text,
                    std::string_view columnName);

} // namespace server
