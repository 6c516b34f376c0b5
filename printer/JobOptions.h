#pragma once
// What a print job says about its fax: the options text CUPS hands the backend and the job's title.

#include <map>
#include <string>
#include <string_view>

namespace printer {

using JobOptions = std::map<std::string, std::string, std::less<>>;

// CUPS passes a job's options as one text of name=value pairs separated by spaces; a value may be
// quoted with ' or " and a backslash takes the next character as it is. A name without "=" gets an
// empty value; a later pair of the same name wins.
JobOptions parseJobOptions(std::string_view text);

// The number to fax to: the fax-number option, else the word after "fax:" in the title (at its
// start or after a space), for programs whose print dialog has no options; empty when neither.
std::string faxNumberOf(const JobOptions& options, std::string_view title);

} // namespace printer
