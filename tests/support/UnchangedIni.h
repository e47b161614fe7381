#pragma once
// unchanged.ini as tests write it: the [servers] section names every account
// server the build counts, so no test spells the count out. Inline, so that a
// test built with another count gets its own.
#include <functional>
#include <string>

#include "common/AccountServers.h"

namespace testsupport {

// "[servers]" with server1 ... serverN at address(1) ... address(N).
inline std::string ServersSection(const std::function<std::string(int n)> &address)
{
    std::string section = "[servers]\n";
    for (int n = 1; n <= shared::kAccountServers; ++n)
        section += "server" + std::to_string(n) + "=" + address(n) + "\n";
    return section;
}

// The same with every server at one address.
inline std::string ServersSection(const std::string &address)
{
    return ServersSection([&address](int) { return address; });
}

} // namespace testsupport
