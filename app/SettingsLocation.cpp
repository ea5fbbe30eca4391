/*
 * Finds a settings file: the copy beside the executable when anything exists at that path,
 * otherwise the path in the system directory, which is returned whether or not that file exists.
 */
#include "app/SettingsLocation.h"

#include <filesystem>
#include <system_error>

#include "app/ModulePath.h"

bool SettingsFileIsThere(const std::string& strPath) {
  std::error_code error;
  // symlink_status examines a link itself, so a dangling link beside the executable still counts;
  // failures go into error rather than throwing.
  return !strPath.empty() && std::filesystem::exists(std::filesystem::symlink_status(strPath, error));
}

std::string LocateSettingsFile(const std::string& strFileName, const std::string& strBesideDirectory,
                               const std::string& strSystemDirectory) {
  if (!strBesideDirectory.empty()) {
    std::string strBeside = strBesideDirectory + "/" + strFileName;
    if (SettingsFileIsThere(strBeside))
      return strBeside;
  }
  return strSystemDirectory + "/" + strFileName;
}

std::string LocateSettingsFile(const std::string& strFileName) {
  return LocateSettingsFile(strFileName, GetModuleDirectory(), kSystemSettingsDirectory);
}
