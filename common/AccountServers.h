#pragma once
// How many account servers an installation names: server1 ... serverN in the
// [servers] section of unchanged.ini, asked in turn by every refresh. The
// client, the fake provider and the tests all read this one count; a build
// may set another (BVX_ACCOUNT_SERVERS), as the test of a fourth server does.
#ifndef BVX_ACCOUNT_SERVERS
#define BVX_ACCOUNT_SERVERS 3
#endif

namespace shared {

inline constexpr int kAccountServers = BVX_ACCOUNT_SERVERS;
static_assert(kAccountServers >= 1, "an installation names at least one account server");

} // namespace shared
