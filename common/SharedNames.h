#pragma once
// Names that more than one program must spell the same: the client and the
// launcher share the settings key, the client and balvix-status the status
// service on the session bus and the states it publishes.
#include <string_view>

namespace shared {

// The hive key under which both programs keep the user's values.
inline constexpr std::string_view kSettingsKey = "Software\\BalvixClient";

// The running client's status service: its bus name, object and interface.
inline constexpr std::string_view kStatusServiceName = "org.balvix.Client1";
inline constexpr std::string_view kStatusObjectPath = "/org/balvix/Client1";
inline constexpr std::string_view kStatusInterface = "org.balvix.Client1";

// The states the status service publishes.
inline constexpr std::string_view kStateIdle = "idle";
inline constexpr std::string_view kStateRefreshing = "refreshing";
inline constexpr std::string_view kStateFailed = "failed";

} // namespace shared
