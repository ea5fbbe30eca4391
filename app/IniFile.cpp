/*
 * Reads profile files for CIniFile: each lookup opens, checks and reads the whole file afresh,
 * parses the one wanted section and searches it, so nothing is kept between calls but the path.
 * ReadProfileFile accepts only a regular file no larger than kIniFileMax, reads it through an
 * owned descriptor and records the stamp of the file it read. Every failure gives the caller's
 * default.
 */
#include "app/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/IniParser.h"
#include "app/SettingsLocation.h"

namespace {

// Closes the descriptor it owns on every return path; a negative one from a failed open is left
// alone.
class CFileDescriptor {
public:
  explicit CFileDescriptor(int hFile) : m_hFile(hFile) {}
  ~CFileDescriptor() {
    if (m_hFile >= 0)
      ::close(m_hFile);
  }
  CFileDescriptor(const CFileDescriptor&) = delete;
  CFileDescriptor& operator=(const CFileDescriptor&) = delete;
  int Get() const { return m_hFile; }

private:
  int m_hFile;
};

bool ReadAll(int hFile, std::string& strText, std::size_t nExpected) {
  strText.clear();
  strText.reserve(nExpected);
  char achBuffer[65536];
  for (;;) {
    const ssize_t nRead = ::read(hFile, achBuffer, sizeof achBuffer);
    // A read interrupted by a signal is retried rather than treated as a failure.
    if (nRead < 0 && errno == EINTR)
      continue;
    if (nRead < 0)
      return false;
    if (nRead == 0)
      return true;
    // A file that grew after fstat fails once its bytes pass kIniFileMax instead of growing the
    // text without bound.
    if (strText.size() + static_cast<std::size_t>(nRead) > static_cast<std::size_t>(kIniFileMax))
      return false;
    strText.append(achBuffer, static_cast<std::size_t>(nRead));
  }
}

bool ReadSection(const std::string& strPath, const std::string& strSection, std::vector<IniEntry>& entries) {
  std::string strText;
  FileStamp stamp;
  if (!ReadProfileFile(strPath, strText, stamp))
    return false;
  entries = ParseIniSection(strText, strSection);
  return true;
}

} // namespace

bool ReadProfileFile(const std::string& strPath, std::string& strText, FileStamp& stamp) {
  strText.clear();
  stamp = {};
  if (strPath.empty())
    return false;
  // Non-blocking, so that a FIFO in the settings file's place cannot hang us.
  CFileDescriptor file(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.Get() < 0)
    return false;
  struct stat st {};
  // fstat on the open descriptor, not stat on the path, ties the type check, the size check and
  // the stamp to the file actually read.
  if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kIniFileMax)
    return false;
  stamp = StampOf(st);
  if (!ReadAll(file.Get(), strText, static_cast<std::size_t>(st.st_size))) {
    strText.clear();
    return false;
  }
  return true;
}

CIniFile::CIniFile(const std::string& strFileName, bool bBesideExecutable)
    : m_strPath(bBesideExecutable ? LocateSettingsFile(strFileName) : strFileName) {}

std::string CIniFile::GetString(const std::string& strSection, const std::string& strKey,
                                const std::string& strDefault) const {
  std::vector<IniEntry> entries;
  if (!ReadSection(m_strPath, strSection, entries))
    return strDefault.substr(0, kIniValueMax);
  const std::string* pValue = FindIniValue(entries, strKey);
  return (pValue != nullptr ? *pValue : strDefault).substr(0, kIniValueMax);
}

int CIniFile::GetInt(const std::string& strSection, const std::string& strKey, int nDefault) const {
  std::vector<IniEntry> entries;
  if (!ReadSection(m_strPath, strSection, entries))
    return nDefault;
  const std::string* pValue = FindIniValue(entries, strKey);
  // The platform reads an empty value as absent.
  if (pValue == nullptr || pValue->empty())
    return nDefault;
  return ParseProfileInt(*pValue);
}
