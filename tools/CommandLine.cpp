/*
 * Walks the arguments once from left to right, finds each one in the option table and hands its
 * value to that row's function at once. Options before a wrong one have therefore already taken
 * effect when UsageError is thrown. The usage text comes from the same table, so the two cannot
 * disagree.
 */
#include "tools/CommandLine.h"

#include <algorithm>

namespace fake {

void ParseCommandLine(int argc, const char *const *argv, const std::vector<CommandOption> &options)
{
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        std::string value;
        bool inlineValue = false;
        // Only the first '=' splits: "--server=2=html404" gives the option --server and the value
        // 2=html404.
        if (const auto eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = word.substr(eq + 1);
            word.resize(eq);
            inlineValue = true;
        }
        const auto option =
            std::find_if(options.begin(), options.end(), [&](const CommandOption &o) { return o.name == word; });
        if (option == options.end())
            throw UsageError("unknown option " + word);
        if (option->valueName.empty()) {
            if (inlineValue)
                throw UsageError(word + " takes no value");
        } else if (!inlineValue) {
            if (i + 1 >= argc)
                throw UsageError(word + " needs a value (" + option->valueName + ")");
            // The next word is the value whatever it looks like, and ++i keeps the loop from
            // reading it as an option.
            value = argv[++i];
        }
        option->apply(value);
    }
}

std::string UsageText(std::string_view program, const std::vector<CommandOption> &options)
{
    std::string text = "usage: " + std::string(program) + " [options]\n";
    for (const auto &option : options) {
        std::string left = "  " + option.name + (option.valueName.empty() ? "" : " " + option.valueName);
        // The help starts in column 28. A longer left part keeps its line, and the help goes below
        // it.
        if (left.size() < 28)
            left.resize(28, ' ');
        else
            left += "\n" + std::string(28, ' ');
        text += left + option.help + "\n";
    }
    return text;
}

std::pair<std::string, std::string> SplitAssignment(const std::string &text, std::string_view option)
{
    const auto eq = text.find('=');
    if (eq == std::string::npos)
        throw UsageError(std::string(option) + " wants KEY=VALUE, not \"" + text + "\"");
    return {text.substr(0, eq), text.substr(eq + 1)};
}

} // namespace fake
