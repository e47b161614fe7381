#pragma once
// The two questions every program answers without doing anything else:
// --help (or -h) and --version.
#include <string_view>

namespace platform {

// When the arguments hold --help or -h, prints usage; else when they hold
// --version, prints "<program> <version>". Either goes to standard output
// and the result is true: the program ends there with status 0. False when
// neither option is given.
bool AnswerInfoOptions(int argc, const char *const *argv, std::string_view program, std::string_view usage);

} // namespace platform
