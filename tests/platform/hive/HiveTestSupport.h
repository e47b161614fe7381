#pragma once
// Tools the hive and settings tests share: running a program to its end,
// and the sqlite3 command-line shell as an independent reader and writer of
// hive files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <functional>
#include <string>
#include <vector>
#include <optional>

#include "platform/DataProtection.h"

namespace testsupport {
class Subprocess;
}

namespace hivetest {

// Runs argv[0] (a full path) with the test's environment and returns the
// lines of its standard output. Throws when it does not exit with status 0.
std::vector<std::string> RunProgram(const std::vector<std::string> &argv);

// Runs sql on file through the sqlite3 shell; one line per result row, the
// columns separated by '|'.
std::vector<std::string> Sqlite(const std::filesystem::path &file, const std::string &sql);

// Another program (the sqlite3 shell) holding the hive file to itself, for
// reads too, from construction until destruction.
class ExclusiveHolder {
public:
    explicit ExclusiveHolder(const std::filesystem::path &file);
    ~ExclusiveHolder();
    ExclusiveHolder(const ExclusiveHolder &) = delete;
    ExclusiveHolder &operator=(const ExclusiveHolder &) = delete;

private:
    std::unique_ptr<testsupport::Subprocess> shell_;
};

// Sets the hive's busy wait for the object's lifetime.
class ScopedBusyTimeout {
public:
    explicit ScopedBusyTimeout(std::chrono::milliseconds timeout);
    ~ScopedBusyTimeout();
    ScopedBusyTimeout(const ScopedBusyTimeout &) = delete;
    ScopedBusyTimeout &operator=(const ScopedBusyTimeout &) = delete;

private:
    std::chrono::milliseconds before_;
};

// The helper program of the hive tests (BVX_HIVE_TOOL).
std::string HiveToolPath();

std::string Hex(const std::string &bytes);

// The permission bits of path (0 when it cannot be looked at).
unsigned ModeOf(const std::filesystem::path &path);

// Checks that run throws Error and that its text holds each of parts (the
// file it names, the reason).
template <typename Error>
void ExpectErrorNaming(const std::function<void()> &run, const std::vector<std::string> &parts)
{
    try {
        run();
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        for (const auto &part : parts)
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what() << "\nlacks: " << part;
    }
}

// A key store of the caller's own, kept in memory: what the protection
// asked of it, and a key it may refuse to hand out.
class MemoryKeyStore final : public platform::TKeyStore {
public:
    std::optional<std::string> key;
    bool refuse = false;
    std::vector<std::string> calls;

    TFound Load(platform::TProtectionKey &out) override
    {
        calls.push_back("load");
        if (refuse)
            return TFound::Unreadable;
        if (!key)
            return TFound::None;
        out = platform::TProtectionKey(std::string(*key));
        return TFound::Key;
    }
    platform::TProtectionKey Create() override
    {
        calls.push_back("create");
        key = std::string(platform::TProtectionKey::kSize, '\x5a');
        return platform::TProtectionKey(std::string(*key));
    }
    void Forget() override
    {
        calls.push_back("forget");
        refuse = false;
        key.reset();
    }
    std::string Place() const override { return "memory"; }
};

} // namespace hivetest
