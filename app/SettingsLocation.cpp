#include "app/SettingsLocation.h"

#include <sys/stat.h>

#include "app/ModulePath.h"

bool SettingsFileIsThere(const std::string& strPath) {
  struct stat st {};
  return !strPath.empty() && ::lstat(strPath.c_str(), &st) == 0;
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
