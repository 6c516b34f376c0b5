#pragma once
// The entry point every fuzz target defines, as libFuzzer calls it. The same targets build two ways:
// with clang and libFuzzer (scripts/fuzz.sh) for long runs, and with any compiler against
// StandaloneDriver.cpp for the short run in the test suite.

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
