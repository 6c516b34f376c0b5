// faxdb: the operator's command-line tool for the fax service's database.
#include "tools/FaxdbCommands.h"

#include <iostream>

int main(int argc, char** argv) {
    return faxdb::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
