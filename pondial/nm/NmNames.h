#pragma once
// NetworkManager's bus names, object paths and interfaces, as the library
// uses them; the tests' NetworkManager stand-ins use the same.

namespace pondial::nm {

inline constexpr const char *kService = "org.freedesktop.NetworkManager";
inline constexpr const char *kManagerPath = "/org/freedesktop/NetworkManager";
inline constexpr const char *kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
inline constexpr const char *kManagerIface = "org.freedesktop.NetworkManager";
inline constexpr const char *kSettingsIface = "org.freedesktop.NetworkManager.Settings";
inline constexpr const char *kProfileIface = "org.freedesktop.NetworkManager.Settings.Connection";
inline constexpr const char *kActiveIface = "org.freedesktop.NetworkManager.Connection.Active";
inline constexpr const char *kDeviceIface = "org.freedesktop.NetworkManager.Device";
inline constexpr const char *kWiredIface = "org.freedesktop.NetworkManager.Device.Wired";
inline constexpr const char *kPropertiesIface = "org.freedesktop.DBus.Properties";
inline constexpr const char *kObjectManagerIface = "org.freedesktop.DBus.ObjectManager";

} // namespace pondial::nm
