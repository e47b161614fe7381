#pragma once
// The values of the application key that the launcher reads and writes. The
// client writes "Autoupdate" and "Version"; the launcher writes
// "SuccesNewDownload" and its own record of release lists, which it never
// takes from what the client writes. Every call opens the hive afresh.
#include <chrono>
#include <optional>
#include <string>

// "Autoupdate", read without creating the hive or the key: false when either
// or the value is missing or unreadable; a non-zero REG_DWORD is true.
bool ReadAutoupdate();

// "SuccesNewDownload": opens the key, creating it when missing, writes the
// value as 0 when it is missing, and returns whether it is non-zero (a value
// of another type counts as 0). Throws platform::HiveError when the hive
// cannot be opened or written.
bool ReadDownloadFlag();
// Write "SuccesNewDownload" = 1 or 0, creating the key when missing. Throw
// platform::HiveError when the hive refuses.
void SetDownloadFlag();
void ClearDownloadFlag();

// "Version", read without creating anything; the empty text when the hive,
// the key or the value is missing or unreadable.
std::string ReadInstalledVersion();

// What the launcher itself remembers of release lists: the newest version it
// installed, the newest it saw in a valid, unexpired list, when it last saw
// one, and the release whose installation it began (empty texts and nullopt
// when never). A release begun and not yet installed is Installing, greater
// than Installed.
struct TListRecord {
    std::string Installed;
    std::string Seen;
    std::optional<std::chrono::sys_seconds> LastGoodCheck;
    std::string Installing;
};

// Read without creating anything; what cannot be read counts as missing.
TListRecord ReadListRecord();
// Each writes its value, creating the key when missing; platform::HiveError
// when the hive refuses.
void WriteInstalledList(const std::string &version);
void WriteInstallingList(const std::string &version);
void WriteSeenList(const std::string &version);
void WriteLastGoodCheck(std::chrono::sys_seconds time);
