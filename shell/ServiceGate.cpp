/*
 * Decides from the level alone, keeping no state between checks.
 */
#include "shell/ServiceGate.h"

namespace shell {

bool stopsAtCreation(int level) {
    return level == 1 || level >= 3;
}

bool stopsAtShow(int level) {
    return level >= 2;
}

} // namespace shell
