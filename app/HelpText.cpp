#include "app/HelpText.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/IniFile.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};

} // namespace

std::optional<std::string> ReadHelpFile(const std::string& strPath) {
  std::unique_ptr<std::FILE, FileCloser> pFile(std::fopen(strPath.c_str(), "rb"));
  if (!pFile)
    return std::nullopt;

  std::string strHelp;
  char chBlock[kHelpBlockSize];
  for (;;) {
    const std::size_t nRead = std::fread(chBlock, 1, sizeof chBlock, pFile.get());
    if (nRead == 0)
      break;
    const void* pZero = std::memchr(chBlock, 0, nRead);
    strHelp.append(chBlock, pZero ? static_cast<const char*>(pZero) - chBlock : nRead);
  }
  // A read that failed part-way shows the built-in text rather than a torn file.
  if (std::ferror(pFile.get()))
    return std::nullopt;
  return strHelp;
}

std::optional<std::string> LoadHelpText(const CIniFile& iniFile, const std::string& strDirectory) {
  const std::string strName = iniFile.GetString("HELP", "file", "");
  if (strName.empty() || strDirectory.empty())
    return std::nullopt;
  return ReadHelpFile(strDirectory + "/" + strName);
}

std::optional<std::string> LoadConfiguredHelpText() {
  // The help file lies beside the settings file that names it: beside the
  // executable, or in the system's settings directory for an installed program.
  const CIniFile iniFile("Vodrak.ini", true);
  return LoadHelpText(iniFile, std::filesystem::path(iniFile.GetPath()).parent_path().string());
}
