// bvx-store-settings: stores a user's settings through the client's own
// settings store, for the demo, the screenshots and the benchmarks. The
// store is the one HOME and XDG_CONFIG_HOME / XDG_DATA_HOME point at.
//
//   bvx-store-settings --login NAME --password TEXT [--period HOURS]
//                      [--autodial 0|1] [--autorun 0|1] [--hash 0|1]
//                      [--autoupdate 0|1]
//   bvx-store-settings --print-uid     prints the stored account number
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "client/core/SettingsProc.h"

namespace {

int Usage()
{
    std::fputs("usage: bvx-store-settings --login NAME --password TEXT [--period HOURS] [--autodial 0|1]\n"
               "                          [--autorun 0|1] [--hash 0|1] [--autoupdate 0|1]\n"
               "       bvx-store-settings --print-uid\n",
               stderr);
    return 2;
}

// Accepts exactly "0" or "1"; anything else, such as "true" or "01", returns false and leaves flag
// as it was, which main turns into the usage text.
bool Flag(const char *value, bool &flag)
{
    if (std::strcmp(value, "0") != 0 && std::strcmp(value, "1") != 0)
        return false;
    flag = value[0] == '1';
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        if (argc == 2 && std::strcmp(argv[1], "--print-uid") == 0) {
            std::printf("%s\n", LoadUID().c_str());
            return 0;
        }
        TSettings S;
        // These values hold unless --period or --hash replaces them; when an option is given
        // twice, the later one wins.
        S.AccountPeriodUpdate = 2;
        S.HashPassword = true;
        bool haveLogin = false;
        bool havePassword = false;
        // Options are read as name and value pairs, so a name left without a value, as in "--login
        // bob --password", ends in the usage text.
        for (int i = 1; i < argc; i += 2) {
            if (i + 1 >= argc)
                return Usage();
            const std::string option = argv[i];
            const char *value = argv[i + 1];
            bool ok = true;
            if (option == "--login") {
                S.Login = value;
                haveLogin = true;
            } else if (option == "--password") {
                S.Password = value;
                havePassword = true;
            } else if (option == "--period") {
                char *end = nullptr;
                const long hours = std::strtol(value, &end, 10);
                // The whole value has to be a number: "12h" leaves end at "h" and an empty value
                // fails the first test. The upper bound is the largest int32_t, so the cast below
                // cannot change an accepted number; a rejected one never gets past the ok check.
                ok = *value && !*end && hours >= 0 && hours <= 2147483647L;
                S.AccountPeriodUpdate = int32_t(hours);
            } else if (option == "--autodial") {
                ok = Flag(value, S.Autodial);
            } else if (option == "--autorun") {
                ok = Flag(value, S.Autorun);
            } else if (option == "--hash") {
                ok = Flag(value, S.HashPassword);
            } else if (option == "--autoupdate") {
                ok = Flag(value, S.Autoupdate);
            } else {
                ok = false;
            }
            if (!ok)
                return Usage();
        }
        // Nothing is stored until every option has been parsed and the settings as a whole have
        // passed validation, so a bad command line leaves the store untouched.
        if (!haveLogin || !havePassword || !ValidateSettings(S))
            return Usage();
        SaveSettings(S, platform::FileProtection());
        return 0;
    } catch (const std::exception &e) {
        // Failures that arrive as exceptions end with status 1, which a calling script can tell
        // from the 2 of a bad command line.
        std::fprintf(stderr, "bvx-store-settings: %s\n", e.what());
        return 1;
    }
}
