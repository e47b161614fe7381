// A stand-in for the client in the settings tests: copied into an install
// folder of the test's own (under the client's name or another), it runs one
// settings operation there.
//
//   load        LoadSettings on a freshly declared record; prints its fields
//   load-over   the same on a record whose file-held fields say "kept"
//   phone       prints ReadSupportPhone(ExeDir())
//   autorun-on, autorun-off
//
// Fields print as "Name=value" lines. A failure prints "error: <reason>" and
// exits with status 1.
#include <exception>
#include <iostream>
#include <string>

#include "client/core/Auxiliary.h"
#include "client/core/SettingsProc.h"

namespace {

void Print(const TSettings &S)
{
    std::cout << "Login=" << S.Login << "\nPassword=" << S.Password << "\nAutorun=" << S.Autorun
              << "\nHashPassword=" << S.HashPassword << "\nAccountPeriodUpdate=" << S.AccountPeriodUpdate
              << "\nAutodial=" << S.Autodial << "\nAutoupdate=" << S.Autoupdate << "\nServers[1]=" << S.Servers[1]
              << "\nServers[2]=" << S.Servers[2] << "\nServers[3]=" << S.Servers[3] << "\nIisWeb=" << S.IisWeb
              << "\nPrivateWeb=" << S.PrivateWeb << "\nEntryName=" << S.EntryName << std::endl;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc == 2 ? argv[1] : "";
    try {
        if (command == "load" || command == "load-over") {
            TSettings S;
            if (command == "load-over") {
                for (size_t i = 1; i <= 3; ++i)
                    S.Servers[i] = "kept";
                S.IisWeb = S.PrivateWeb = S.EntryName = "kept";
            }
            LoadSettings(S, ExeDir(), platform::FileProtection());
            Print(S);
        } else if (command == "phone") {
            std::cout << ReadSupportPhone(ExeDir()) << std::endl;
        } else if (command == "autorun-on") {
            AutorunOn(ExeDir());
        } else if (command == "autorun-off") {
            AutorunOff();
        } else {
            std::cout << "error: unknown command" << std::endl;
            return 1;
        }
        return 0;
    } catch (const std::exception &e) {
        std::cout << "error: " << e.what() << std::endl;
        return 1;
    }
}
