// A second run, as far as the locks go, in a process of its own: takes the run's lock on each FOLDER
// the way a run does (ChainStages::LockFolder over the platform of this build), says on standard
// output whether it got them, and holds them until STOPFILE exists.
//
//   lock_holder STOPFILE FOLDER...    prints "locked" or "busy" (then exits 1)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "workflow/ChainStages.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: lock_holder STOPFILE FOLDER...\n");
        return 2;
    }
    quenbry::ChainStages stages;
    for (int k = 2; k < argc; ++k) {
        if (!stages.LockFolder(argv[k])) {
            std::printf("busy\n");
            return 1;
        }
    }
    std::printf("locked\n");
    std::fflush(stdout);
    while (!std::filesystem::exists(argv[1])) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}
