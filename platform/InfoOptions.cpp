/*
 * Answers the help and version options by scanning the arguments once and telling the caller
 * whether anything was printed.
 */
#include "platform/InfoOptions.h"

#include <bvx/Version.h>

#include <cstdio>
#include <string>

namespace platform {

bool AnswerInfoOptions(int argc, const char *const *argv, std::string_view program, std::string_view usage)
{
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fwrite(usage.data(), 1, usage.size(), stdout);
            return true;
        }
        // Only remembered, so that a later --help still wins: "--version --help" prints the usage
        // alone.
        version = version || argument == "--version";
    }
    if (version) {
        const std::string line = std::string(program) + " " + std::string(bvx::kVersion) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return version;
}

} // namespace platform
