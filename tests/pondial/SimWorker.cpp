// A separate process calling the simulated dial-up library, for the test of
// several processes at once.
//   pondial_sim_worker LIBRARY NAME-PREFIX ROUNDS
// Exits with 0 when every call gave what it should.
#include "pondial/PondialApi.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

// Wrong answers are counted rather than ending the run, so the number printed covers every round.
// The exit status tells the cases apart: 1 when calls gave wrong results, 2 when the arguments,
// the library or one of its functions could not be used.
int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    // decltype takes the pointer type from the header's declaration, so the cast follows any
    // change of signature there.
    auto create = reinterpret_cast<decltype(&CreatePPPoEEntry)>(dlsym(library, "CreatePPPoEEntry"));
    auto present = reinterpret_cast<decltype(&EntryIsPresent)>(dlsym(library, "EntryIsPresent"));
    auto active = reinterpret_cast<decltype(&EntryIsActive)>(dlsym(library, "EntryIsActive"));
    auto dial = reinterpret_cast<decltype(&DialUpRas)>(dlsym(library, "DialUpRas"));
    auto handleOf = reinterpret_cast<decltype(&GetActiveEntryHandle)>(dlsym(library, "GetActiveEntryHandle"));
    auto hangUp = reinterpret_cast<decltype(&RasHangUpConnect)>(dlsym(library, "RasHangUpConnect"));
    if (!create || !present || !active || !dial || !handleOf || !hangUp)
        return 2;

    const int rounds = std::stoi(argv[3]);
    int wrong = 0;
    for (int round = 0; round < rounds; ++round) {
        // Round 0 with the prefix "a" uses the entry "a 0". Processes running together need
        // different prefixes, or they would share entries.
        const std::string entry = std::string(argv[2]) + " " + std::to_string(round);
        uint32_t handle = 0;
        // Each comparison adds 1 on a mismatch. The order matters: the entry must exist before it
        // is dialled, and the handle that dial fills in is what handleOf and hangUp are checked
        // with.
        wrong += create(entry.c_str(), "user", "password") != 0;
        wrong += present(entry.c_str()) != 1;
        wrong += dial(entry.c_str(), &handle) != 0 || handle == 0;
        wrong += active(entry.c_str()) != 1;
        wrong += handleOf(entry.c_str()) != handle;
        wrong += hangUp(handle) != 0;
        wrong += active(entry.c_str()) != 0;
    }
    if (wrong)
        std::fprintf(stderr, "%d calls gave a wrong result\n", wrong);
    return wrong ? 1 : 0;
}
