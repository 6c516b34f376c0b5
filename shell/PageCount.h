#pragma once
// The page count of a command-line send: 0 when the program starts, set only by command-line
// sending (from CommandLine::pageCount()), read by the send handler to price the fax.

#include <cstdint>

extern std::int32_t PageCount;
