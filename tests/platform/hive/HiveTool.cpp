// The second process of the hive tests. Each command waits for one line on
// standard input before it starts, so that a test can start several at once.
//
//   count <hive> <value> <n> <k>
//                              writes REG_DWORD 1..n to <value> and reads
//                              each back, opening the hive afresh for every
//                              k-th write; prints "done n"
//   each <hive> <prefix> <n>   writes REG_SZ "<i>" to "<prefix>.<i>" for
//                              i = 1..n, printing i once each is committed
//   protect <text>             prints the protected blob of text in hex
//   record <history> <n>       records n cards of balances 1..n, a minute
//                              apart, printing i once each is committed
//
// Any failure prints "error: <reason>" and exits with status 1.
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "HiveTestSupport.h"
#include "platform/BalanceHistory.h"
#include "platform/DataProtection.h"
#include "platform/Hive.h"

using platform::Hive;

namespace {

constexpr const char *kKey = "Software\\BalvixClient";

int Count(const std::string &file, const std::string &value, int n, int reopenEvery)
{
    std::unique_ptr<Hive> hive;
    for (int i = 1; i <= n; ++i) {
        if (!hive || i % reopenEvery == 0) {
            hive.reset();
            hive = Hive::Open(Hive::Mode::CreateIfMissing, file);
            hive->OpenKey(kKey, true);
        }
        hive->WriteValue(kKey, value, platform::REG_DWORD, platform::EncodeDword(static_cast<uint32_t>(i)));
        auto back = hive->ReadValue(kKey, value);
        if (!back || platform::DecodeDword(*back) != static_cast<uint32_t>(i)) {
            std::cout << "error: write " << i << " of " << value << " did not stay" << std::endl;
            return 1;
        }
    }
    std::cout << "done " << n << std::endl;
    return 0;
}

int Each(const std::string &file, const std::string &prefix, int n)
{
    auto hive = Hive::Open(Hive::Mode::CreateIfMissing, file);
    hive->OpenKey(kKey, true);
    for (int i = 1; i <= n; ++i) {
        hive->WriteValue(kKey, prefix + "." + std::to_string(i), platform::REG_SZ, std::to_string(i));
        std::cout << i << std::endl;
    }
    return 0;
}

int Record(const std::string &file, int n)
{
    auto history = platform::TBalanceHistory::Open(platform::TBalanceHistory::Mode::Write, file);
    for (int i = 1; i <= n; ++i) {
        history->Record({1'700'000'000 + 60 * i, double(i), std::nullopt, std::nullopt, "Тариф"});
        std::cout << i << std::endl;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        std::string go;
        std::getline(std::cin, go);
        if (command == "count" && argc == 6)
            return Count(argv[2], argv[3], std::stoi(argv[4]), std::stoi(argv[5]));
        if (command == "each" && argc == 5)
            return Each(argv[2], argv[3], std::stoi(argv[4]));
        if (command == "record" && argc == 4)
            return Record(argv[2], std::stoi(argv[3]));
        if (command == "protect" && argc == 3) {
            std::cout << hivetest::Hex(platform::FileProtection().Protect(argv[2])) << std::endl;
            return 0;
        }
        std::cout << "error: unknown command" << std::endl;
    } catch (const std::exception &e) {
        std::cout << "error: " << e.what() << std::endl;
    }
    return 1;
}
