/*
 * Joins text lines and looks up the program's directory.
 */
#include "client/core/Auxiliary.h"

#include "platform/Paths.h"

std::string JoinLines(const std::vector<std::string> &lines)
{
    std::string text;
    for (const auto &line : lines) {
        text += line;
        // Even a single empty line yields non-empty text, which AskAccountServers takes as an
        // answer.
        text += "\n\r";
    }
    return text;
}

std::string ExeDir()
{
    return platform::ExecutableDir();
}
