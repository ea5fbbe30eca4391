#pragma once
#include <string>

#include "app/FileStamp.h"

// Reads one profile (INI) file; it keeps no file open and never writes.
// A missing, unreadable or damaged file gives the defaults.
class CIniFile {
public:
  // With bBesideExecutable the file is strFileName in the executable's
  // directory, or in the system's settings directory when there is none
  // there (see LocateSettingsFile); otherwise strFileName is the path itself.
  CIniFile(const std::string& strFileName, bool bBesideExecutable);

  int GetInt(const std::string& strSection, const std::string& strKey, int nDefault) const;
  std::string GetString(const std::string& strSection, const std::string& strKey,
                        const std::string& strDefault) const;

  const std::string& GetPath() const { return m_strPath; }

private:
  std::string m_strPath;
};

// Largest settings file that is read; a larger one is no settings file and
// gives the defaults.
constexpr long long kIniFileMax = 64LL * 1024 * 1024;

// Reads the whole regular file at strPath into strText and its stamp into
// stamp (taken from the open file). False, with strText empty, when the file
// is missing, unreadable, not a regular file or larger than kIniFileMax.
bool ReadProfileFile(const std::string& strPath, std::string& strText, FileStamp& stamp);
