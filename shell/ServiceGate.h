#pragma once
// The operator's service gate: the level in the settings row says at which of the two checks the
// program shows the operator's message and ends.
//
//   level      at window creation   at window show
//   0 or less  passes               passes
//   1          stops                passes
//   2          passes               stops
//   3 or more  stops                stops

namespace shell {

bool stopsAtCreation(int level);
bool stopsAtShow(int level);

} // namespace shell
