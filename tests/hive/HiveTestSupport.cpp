/*
 * Runs outside programs for the hive tests and returns their output as lines, throwing with that
 * output when the status is not zero. SQLite queries take the same path.
 */
#include "HiveTestSupport.h"

#include <stdexcept>

#include "Subprocess.h"
#include "TestEnv.h"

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
    // With -bail the first failing statement ends the run, so later ones are not executed.
    return RunProgram({"/usr/bin/sqlite3", "-batch", "-bail", "-noheader", "-list", "-separator", "|",
                       file.string(), sql});
}

std::string HiveToolPath() { return testsupport::PathFromEnv("BVX_HIVE_TOOL").string(); }

std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    // Unsigned, so that the shift stays within 0 to 15: byte 0xAF gives "AF".
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

} // namespace hivetest
