/*
 * Derives paths beside the running executable from the /proc/self/exe link.
 */
#include "app/ModulePath.h"

#include <filesystem>
#include <system_error>

namespace {

std::string ExecutablePath() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    return {};
  return path.string();
}

} // namespace

std::string GetModuleDirectory() {
  const std::string strPath = ExecutablePath();
  const std::size_t nSlash = strPath.rfind('/');
  // With no slash the whole path is returned, while MakeModulePath returns empty so that no
  // relative path is built.
  if (nSlash == std::string::npos)
    return strPath;
  return strPath.substr(0, nSlash);
}

std::string MakeModulePath(const std::string& strFileName) {
  const std::string strPath = ExecutablePath();
  const std::size_t nSlash = strPath.rfind('/');
  if (nSlash == std::string::npos)
    return {};
  // Keeps the slash: /usr/bin/app with x.ini gives /usr/bin/x.ini.
  return strPath.substr(0, nSlash + 1) + strFileName;
}
