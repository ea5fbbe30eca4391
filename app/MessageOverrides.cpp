#include "app/MessageOverrides.h"

#include <algorithm>
#include <utility>

#include "app/IniFile.h"
#include "app/IniParser.h"

namespace {

std::string UpperAscii(std::string_view s) {
  std::string strUpper(s);
  std::transform(strUpper.begin(), strUpper.end(), strUpper.begin(),
                 [](char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; });
  return strUpper;
}

std::int64_t NowNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace

CMessageOverrides::CMessageOverrides(std::string strPath, std::int64_t nQuietNs)
    : m_strPath(std::move(strPath)), m_nQuietNs(nQuietNs) {}

std::string CMessageOverrides::Lookup(std::string_view strKey, std::string_view strDefault) {
  std::lock_guard lock(m_mutex);
  if (!IsCurrent(StampOfPath(m_strPath)))
    Reload();
  const auto it = m_values.find(UpperAscii(strKey));
  if (it == m_values.end())
    return std::string(strDefault.substr(0, kIniValueMax));
  return it->second;
}

bool CMessageOverrides::IsCurrent(const FileStamp& stamp) const {
  return m_bLoaded && m_bTrusted && stamp == m_stamp;
}

void CMessageOverrides::Reload() {
  std::string strText;
  FileStamp stamp;
  const bool bRead = ReadProfileFile(m_strPath, strText, stamp);
  const std::int64_t nNow = NowNs();
  m_values.clear();
  if (bRead) {
    for (IniEntry& entry : ParseIniSection(strText, "Message"))
      m_values.try_emplace(UpperAscii(entry.strKey), std::move(entry.strValue));
  }
  if (!bRead)
    stamp = StampOfPath(m_strPath); // an unreadable file is not tried again until it changes
  m_bLoaded = true;
  m_stamp = stamp;
  // A missing file is trusted: its appearance changes the stamp. A present
  // one only once its last change lies well in the past; the change time is
  // the clock's at every write, while the modification time may have been
  // set to any value, even one in the future.
  m_bTrusted = !stamp.bExists || nNow - stamp.nChangedNs > m_nQuietNs;
}
