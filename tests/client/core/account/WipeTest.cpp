// After a query has ended, nothing of the password, its digest or the request
// body is left anywhere in this process: all of its writable memory (heap,
// freed blocks, thread stacks) is searched for them. The provider runs as a
// program of its own, so that what it receives is not in this process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeProviderProgram.h"
#include "TestEnv.h"
#include "client/core/Account.h"
#include "client/core/Umd5.h"
#include "platform/Secret.h"

namespace {

// What is searched for is kept masked, so that the search meets no copy of
// its own making.
constexpr char kMask = 0x5a;

std::string Masked(std::string_view text)
{
    std::string masked(text);
    for (char &c : masked)
        c ^= kMask;
    return masked;
}

// The addresses in this process's writable memory where one of the masked
// texts lies unmasked. Regions over 1 GiB are left out: they are the
// sanitizers' shadow, reserved and never holding data of the program.
std::vector<std::uintptr_t> FindInMemory(const std::vector<std::string> &masked)
{
    constexpr std::uintptr_t kLargest = std::uintptr_t(1) << 30;
    constexpr std::size_t kChunk = 1 << 20;
    std::size_t longest = 0;
    for (const std::string &text : masked)
        longest = std::max(longest, text.size());
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> regions;
    {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            std::istringstream fields(line);
            std::string range, perms;
            fields >> range >> perms;
            const std::uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
            const std::uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
            if (perms.size() >= 2 && perms[0] == 'r' && perms[1] == 'w' && end - start <= kLargest)
                regions.emplace_back(start, end);
        }
    }
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(mem, 0) << std::strerror(errno);
    std::vector<char> buffer(kChunk + longest);
    std::vector<std::uintptr_t> found;
    for (const auto &[start, end] : regions) {
        for (std::uintptr_t at = start; at < end; at += kChunk) {
            const std::size_t want = std::min<std::uintptr_t>(end - at, kChunk + longest);
            const ssize_t got = ::pread(mem, buffer.data(), want, off_t(at));
            if (got <= 0)
                continue; // a guard page or a region gone since
            for (const std::string &text : masked) {
                const char first = char(text[0] ^ kMask);
                for (const char *p = buffer.data(), *stop = buffer.data() + got - text.size() + 1; p < stop; ++p) {
                    p = static_cast<const char *>(std::memchr(p, first, std::size_t(stop - p)));
                    if (!p)
                        break;
                    std::size_t i = 1;
                    while (i < text.size() && char(p[i] ^ kMask) == text[i])
                        ++i;
                    if (i == text.size())
                        found.push_back(at + std::uintptr_t(p - buffer.data()));
                }
            }
        }
    }
    ::close(mem);
    // What was read holds the texts searched for: wiped, so that a later
    // search does not find them in this freed buffer (a sanitizer keeps freed
    // blocks for a while).
    platform::WipeMemory(buffer.data(), buffer.size());
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// A password of size letters and digits, drawn anew each run, appended to
// secret and, masked, to masked.
template <class Text>
void DrawPassword(std::size_t size, Text &secret, std::string &masked)
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = kAlphabet[random() % (sizeof kAlphabet - 1)];
        secret.push_back(c);
        masked.push_back(char(c ^ kMask));
    }
}

// The worker of the query: joined before the memory is searched, so that
// its copy of the parameters is gone.
std::thread worker;

void StartJoinable(std::function<void()> work)
{
    worker = std::thread(std::move(work));
}

struct WipeCase {
    const char *name;
    std::size_t passwordSize; // short ones sit inside the string object itself
    bool hashPassword;
};

void PrintTo(const WipeCase &c, std::ostream *os)
{
    *os << c.name;
}

class Wipe : public ::testing::TestWithParam<WipeCase> {};

TEST_P(Wipe, NoCopyOfThePasswordItsDigestOrTheBodyOutlivesTheQuery)
{
    testsupport::TempDir dir;
    testsupport::FakeProvider provider(dir.path());
    std::vector<std::string> masked(2);
    {
        TAccessInetParam param;
        for (int n = 1; n <= 3; ++n)
            param.Servers[n] = provider.Server(n);
        param.Page = "stat.php";
        param.Login = "subscriber";
        param.HashPassword = GetParam().hashPassword;
        DrawPassword(GetParam().passwordSize, param.Password, masked[0]);
        {
            std::string digest = Md5Hex(param.Password);
            masked[1] = Masked(digest);
            platform::WipeString(digest);
        }
        // The search finds what is there: the record holds the password.
        EXPECT_FALSE(FindInMemory({masked[0]}).empty());

        std::promise<TAccountResult> done;
        param.Done = [&done](TAccountResult result) { done.set_value(std::move(result)); };
        TAccountQuery query;
        ASSERT_TRUE(query.Start(param, StartJoinable));
        const TAccountResult result = done.get_future().get();
        worker.join();
        ASSERT_TRUE(result.Ready);
        ASSERT_EQ(provider.Requests(), 1u);
    }
    const std::vector<std::uintptr_t> left = FindInMemory(masked);
    std::ostringstream where;
    for (const std::uintptr_t at : left)
        where << std::hex << " 0x" << at;
    EXPECT_TRUE(left.empty()) << "copies left at" << where.str();
}

INSTANTIATE_TEST_SUITE_P(Passwords, Wipe,
                         ::testing::Values(WipeCase{"ShortPlain", 9, false}, WipeCase{"LongPlain", 40, false},
                                           WipeCase{"ShortHashed", 9, true}, WipeCase{"LongHashed", 40, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Grown, copied, moved and assigned, a secret text leaves nothing behind.
TEST(SecretText, WipesEveryBufferItLetsGo)
{
    std::string masked;
    {
        platform::TSecretText text;
        DrawPassword(40, text, masked); // grows several times
        platform::TSecretText copy = text;
        platform::TSecretText moved = std::move(copy);
        copy = moved;
        moved = std::string_view(text.Text()).substr(0, 4);
        EXPECT_FALSE(FindInMemory({masked}).empty());
    }
    EXPECT_TRUE(FindInMemory({masked}).empty());
}

} // namespace
