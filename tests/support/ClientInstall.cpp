/*
 * Builds a test's install folder from copies of the build's outputs; the copies use the throwing
 * filesystem calls without an overwrite option, so a missing source or a program already in dir
 * raises an exception, and each layout needs a fresh folder.
 */
#include "ClientInstall.h"

#include "TestEnv.h"

namespace fs = std::filesystem;

namespace testsupport {

fs::path InstallClient(const fs::path &dir, const ClientInstall &what)
{
    const fs::path bin = BinDir();
    fs::create_directories(dir);
    fs::copy_file(bin / "Balvix", dir / "Balvix");
    // The keyring's go-between lies beside the program.
    fs::copy_file(bin / "balvix-keyring", dir / "balvix-keyring");
    if (!what.library.empty())
        fs::copy_file(what.library, dir / "libpondial.so");
    if (what.helpPage) {
        fs::create_directories(dir / "help");
        fs::copy_file(bin / "help" / "help.html", dir / "help" / "help.html");
    }
    if (what.newsProgram)
        fs::copy_file(bin / "balvix-news", dir / "balvix-news");
    WriteFile(dir / "unchanged.ini", what.unchangedIni);
    return dir / "Balvix";
}

} // namespace testsupport
