#pragma once
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/FileStamp.h"

// The [Message] section of one settings file, kept parsed between lookups.
// Messages are looked up after every chunk of a disk copy, so the file is
// read again only when one stat shows that it changed. A file changed so
// recently that a further write could keep its times is not trusted and is
// read again at every lookup until it has been quiet for a while.
class CMessageOverrides {
public:
  // nQuietNs: how long the file must have been unchanged before its parsed
  // content is kept; tests shorten it.
  explicit CMessageOverrides(std::string strPath, std::int64_t nQuietNs = kQuietNs);

  // The file's value for strKey (any case), or strDefault when the file or
  // the key is absent.
  std::string Lookup(std::string_view strKey, std::string_view strDefault);

  // Well above the coarsest granularity of file times (2 s on FAT).
  static constexpr std::int64_t kQuietNs = 3'000'000'000;

private:
  bool IsCurrent(const FileStamp& stamp) const;
  void Reload();

  std::string m_strPath;
  std::int64_t m_nQuietNs;
  std::mutex m_mutex;
  bool m_bLoaded = false;
  bool m_bTrusted = false;
  FileStamp m_stamp;
  std::unordered_map<std::string, std::string> m_values; // upper-case key -> value
};
