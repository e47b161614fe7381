#pragma once
// A table-driven command line: each option names itself, says whether it takes
// a value, and applies that value. Adding an option is adding one row.
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fake {

struct CommandOption {
    std::string name;      // "--server"
    std::string valueName; // shown in the usage, such as "N=BEHAVIOUR"; empty for a flag
    std::string help;
    // Receives the value (empty for a flag); throws UsageError when it is wrong.
    std::function<void(const std::string &value)> apply;
};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Applies the options in the order given: "--name value" or "--name=value".
// Throws UsageError for an unknown option, a missing value or a wrong value.
void ParseCommandLine(int argc, const char *const *argv, const std::vector<CommandOption> &options);

std::string UsageText(std::string_view program, const std::vector<CommandOption> &options);

// Splits "key=value" at the first '='; throws UsageError naming option when there is none.
std::pair<std::string, std::string> SplitAssignment(const std::string &text, std::string_view option);

} // namespace fake
