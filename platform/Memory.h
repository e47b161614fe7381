#pragma once
// Giving memory back to the system.

namespace platform {

// Returns the heap's free pages to the system. A refresh briefly holds the
// answer, the parsed card and the store's page cache; the allocator keeps
// what they freed for the next use, which for a program idle in the tray
// is an hour away.
void ReturnFreedMemory() noexcept;

} // namespace platform
