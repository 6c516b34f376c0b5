// tvrlfax: the CUPS backend of the fax queue (docs/printing.md). Installed 0700 root, so that cupsd
// runs it as root.

#include "printer/Backend.h"
#include "printer/JobTicket.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    // cupsd hands backends a fixed environment (cups-files.conf SetEnv), not the printing user's.
    const char* root = std::getenv("TVRLFAX_SPOOL_ROOT");
    return printer::runBackend(std::vector<std::string>(argv, argv + argc),
                               root != nullptr && *root != '\0' ? std::filesystem::path(root)
                                                                : std::filesystem::path(printer::kSpoolRoot),
                               std::cout, std::cerr);
}
