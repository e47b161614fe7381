#pragma once
#include <string>
#include <vector>

// The lines, each followed by LF CR.
std::string JoinLines(const std::vector<std::string> &lines);
// Directory of the running executable, ending in '/'.
std::string ExeDir();
