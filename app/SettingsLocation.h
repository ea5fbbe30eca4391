#pragma once
#include <string>

// An installed program has no settings file beside its executable in
// /usr/bin; it reads the one in this directory instead. A settings file
// beside the executable, as a copy run from its build folder has, comes
// first.
inline constexpr char kSystemSettingsDirectory[] = "/etc/vodrak";

// True when anything named strPath exists, even a file that cannot be read:
// the settings are then taken from there and no other place is looked at, so
// a broken file gives the defaults rather than some other file's settings.
bool SettingsFileIsThere(const std::string& strPath);

// strFileName in strBesideDirectory when it is there, otherwise in
// strSystemDirectory. An empty strBesideDirectory (the executable's path is
// unknown) gives the one in strSystemDirectory.
std::string LocateSettingsFile(const std::string& strFileName, const std::string& strBesideDirectory,
                               const std::string& strSystemDirectory);

// The same beside the running executable and in kSystemSettingsDirectory.
std::string LocateSettingsFile(const std::string& strFileName);

