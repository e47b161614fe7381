/*
 * Gives the hive tests a view of a hive file from outside the library, along with small helpers
 * for their checks. One-shot programs, sqlite3 queries among them, run to their end and come back
 * as lines, while a lock on the file is held by a long-lived sqlite3 shell driven over pipes. The
 * busy timeout belongs to the library as a whole, so nested scopes that change it must end in
 * reverse order.
 */
#include "HiveTestSupport.h"

#include <sys/stat.h>

#include <stdexcept>

#include "Subprocess.h"
#include "TestEnv.h"
#include "platform/Hive.h"

namespace hivetest {

std::vector<std::string> RunProgram(const std::vector<std::string> &argv)
{
    const testsupport::RunResult run = testsupport::Run(argv);
    if (run.status != 0)
        throw std::runtime_error(argv[0] + " failed (status " + std::to_string(run.status) + "): " + run.output);
    return testsupport::SplitLines(run.output);
}

std::vector<std::string> Sqlite(const std::filesystem::path &file, const std::string &sql)
{
    return RunProgram(
        {"/usr/bin/sqlite3", "-batch", "-bail", "-noheader", "-list", "-separator", "|", file.string(), sql});
}

ExclusiveHolder::ExclusiveHolder(const std::filesystem::path &file)
{
    testsupport::SubprocessOptions options = testsupport::Piped();
    options.errors = testsupport::Stream::Output();
    shell_ = std::make_unique<testsupport::Subprocess>(
        std::vector<std::string>{"/usr/bin/sqlite3", "-batch", "-noheader", file.string()}, options);
    // In exclusive locking mode the first write takes the file for good:
    // readers of other connections then wait too, WAL or not.
    shell_->WriteLine("PRAGMA locking_mode=EXCLUSIVE;");
    shell_->WriteLine("BEGIN EXCLUSIVE;");
    shell_->WriteLine("CREATE TABLE held_by_test(x);");
    // The shell works through its input in order, so this word comes back only after the
    // statements above were tried.
    shell_->WriteLine(".print held");
    // The pragma answers with the mode first.
    std::string said;
    for (std::string line; (line = shell_->ReadLine()) != "held";) {
        if (line.empty())
            throw std::runtime_error("sqlite3 could not take " + file.string() + ": " + said);
        said += line + "\n";
    }
}

ExclusiveHolder::~ExclusiveHolder()
{
    // The table was created inside the open transaction, so the rollback leaves no trace of it.
    // Closing the input then ends the shell, which Wait depends on.
    shell_->WriteLine("ROLLBACK;");
    shell_->CloseInput();
    shell_->Wait();
}

ScopedBusyTimeout::ScopedBusyTimeout(std::chrono::milliseconds timeout) : before_(platform::HiveBusyTimeout())
{
    platform::SetHiveBusyTimeout(timeout);
}

ScopedBusyTimeout::~ScopedBusyTimeout()
{
    platform::SetHiveBusyTimeout(before_);
}

std::string HiveToolPath()
{
    return testsupport::PathFromEnv("BVX_HIVE_TOOL").string();
}

std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    // The unsigned type keeps bytes from 0x80 up positive, so both indexes stay within 0 to 15:
    // 0xA7 gives 'A', then '7'.
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

unsigned ModeOf(const std::filesystem::path &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    // The mask drops the file type, so a regular file's 0100600 becomes 0600.
    return st.st_mode & 07777;
}

} // namespace hivetest
