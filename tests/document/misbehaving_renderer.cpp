// Stand-ins for a faxrender that goes wrong, for the runner's and the gateway's tests: one that
// crashes as a renderer on a hostile PDF would, one that hangs after its first answer.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main() {
    std::puts("pages 1");
    std::fflush(stdout);
#ifdef RENDERER_HANGS
    std::this_thread::sleep_for(std::chrono::minutes(10));
#else
    std::abort();
#endif
    return 0;
}
