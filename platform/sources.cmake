target_sources(bvx_platform PRIVATE
  Hive.cpp
  DataProtection.cpp
  IniFile.cpp
  Paths.cpp
  Autostart.cpp
  InstanceLock.cpp
  Signature.cpp FileInstall.cpp FileSystem.cpp Spawn.cpp
)
