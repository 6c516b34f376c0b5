#pragma once
// The commands of faxrelease:
//   keygen --secret-key FILE --public-key FILE
//   build --version NUMBER --secret-key FILE [--expires-days N] --out DIR FILE...
// Exit status 0 when done, 1 when the work failed, 2 for a wrong command line.

#include <ostream>
#include <string>
#include <vector>

namespace faxrelease {

int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace faxrelease
