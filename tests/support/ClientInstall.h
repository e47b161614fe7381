#pragma once
// Install folders of the tests' own for the built Balvix program.
#include <filesystem>
#include <string>

namespace testsupport {

// What goes beside the program.
struct ClientInstall {
    std::filesystem::path library; // copied as libpondial.so; none when empty
    std::string unchangedIni;      // the text of unchanged.ini
    bool helpPage = false;         // help/help.html
    bool newsProgram = false;      // the news window's program, balvix-news
};

// Lays out dir with the build's Balvix and what is asked; the program's path.
std::filesystem::path InstallClient(const std::filesystem::path &dir, const ClientInstall &what);

} // namespace testsupport
