#pragma once
// The user the desktop tests run the client as.

namespace e2e {

// Stores the user's settings through the client's store: login "demo" with a
// password the refusing account servers refuse, a refresh every two hours,
// no dialling at start.
void StoreDesktopUser();

} // namespace e2e
