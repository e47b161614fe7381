#pragma once
// What the client assumes about its provider when neither the hive nor
// unchanged.ini says otherwise. An installation overrides the addresses in
// unchanged.ini; the values here are reserved names and documentation
// addresses that reach nobody.
#include <cstddef>
#include <iterator>

// Settings that a first run (or a damaged hive) starts from.
inline constexpr const char *kDefaultLogin = "user";
// Stands in for a password until the subscriber enters one; it grants nothing.
inline constexpr const char *kPlaceholderPassword = "changeme";
inline constexpr int kDefaultAccountPeriodUpdate = 2;

// The account servers of a first run: the provider's domain name, a public
// address of its account service, an address inside its own network.
inline constexpr const char *kDefaultServers[] = {"stat.example.net", "203.0.113.10", "10.10.0.10"};

// Fallbacks for keys missing from unchanged.ini.
inline constexpr const char *kFallbackServer = "127.0.0.1";

// The first run's server n (from 1); a server beyond the three known ones
// starts as the fallback.
constexpr const char *DefaultServer(std::size_t n)
{
    return n >= 1 && n <= std::size(kDefaultServers) ? kDefaultServers[n - 1] : kFallbackServer;
}
inline constexpr const char *kFallbackIisWeb = "http://www.example.net/";
inline constexpr const char *kFallbackPrivateWeb = "http://my.example.net/";
inline constexpr const char *kFallbackEntryName = "Norvane Inet";
inline constexpr const char *kFallbackSupportPhone = "none";
