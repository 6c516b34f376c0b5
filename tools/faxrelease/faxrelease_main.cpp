// faxrelease: the operator's signing keys and signed releases for the client's auto-update.
#include "tools/faxrelease/ReleaseCommands.h"

#include <iostream>

int main(int argc, char** argv) {
    return faxrelease::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
