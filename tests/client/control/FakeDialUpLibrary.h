#pragma once
// A dial-up library table of the test's own: it follows a script and logs
// every call made outside the link monitors' polls.
#include <cstdint>
#include <string>
#include <vector>

namespace dialupfake {

inline const std::string kEntry = "Test Inet";

// What the library answers, and every call it received outside the link
// monitors' polls. Called on the dial-up worker, read on the test's thread.
struct FakeLibrary {
    bool active = false;
    bool present = false;
    int32_t create = 0;
    int32_t dial = 0;
    uint32_t handle = 7;
    // While set, a dial waits until it is cleared.
    bool dialHeld = false;
    std::vector<std::string> calls;
};

FakeLibrary LibraryNow();
void SetLibrary(const FakeLibrary &library);
// Lets a held dial go on.
void ReleaseDial();
FakeLibrary Library(bool active, bool present, int32_t create = 0, int32_t dial = 0);
// Binds the table as the program's dial-up library.
void UseFakeLibrary();

} // namespace dialupfake
