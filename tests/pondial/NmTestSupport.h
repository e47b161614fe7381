#pragma once
// What the tests of the NetworkManager build share, against the mock and
// against the real daemon.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pondialtest {

inline const std::string kEntry = "Norvane Inet";
inline const std::string kPassword = "qk3-Secret-word";

// Binds build/bin/libpondial.so for the client's operations (EntryIsActive
// and the rest, from client/Pondial.h); a test failure when it cannot.
void BindNmLibrary();
// How long DialUpRas waits for an outcome (PondialSetDialTimeoutMs).
void SetDialTimeout(uint32_t milliseconds);
// Runs the body with standard output and error going to a file, and returns
// what was written there.
std::string Captured(const std::function<void()> &body);

// The object paths in an array of them (ao).
std::vector<std::string> ObjectPaths(GVariant *array);

// A test name made of a case's description: letters and digits kept, the
// rest '_'.
std::string CaseName(const std::string &what);

} // namespace pondialtest
