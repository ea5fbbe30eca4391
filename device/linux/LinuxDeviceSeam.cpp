#include "device/linux/LinuxDeviceSeam.h"

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/UiLanguage.h"
#include "device/linux/LinuxRightsService.h"

int LinuxDeviceSeam::OpenCounted(const std::string& strPath, int nFlags, int& fd) {
  fd = ::open(strPath.c_str(), nFlags | O_CLOEXEC);
  if (fd >= 0) return 0;
  const int nError = errno;
  // Only the device's permission bits, which root or the disk group pass,
  // count; EPERM comes from a policy (a container's device rules) that
  // neither would change, so it is no reason to suggest them.
  if (nError == EACCES) ++m_nPermissionRefusals;
  return nError;
}

void LinuxDeviceSeam::Close(OsHandle h) {
  if (h == NO_HANDLE) return;
  std::lock_guard lock(m_mutex);
  if (auto it = m_volumes.find(h); it != m_volumes.end()) {
    if (it->second.hExclusive != NO_HANDLE) ::close(it->second.hExclusive);
    m_volumes.erase(it);
  }
  // Volume locks that this disk handle's exclusive claim stood in for are
  // taken back when the disk is let go before the volumes were unlocked.
  std::vector<OsHandle> heldVolumes;
  for (auto& [hVolume, state] : m_volumes) {
    if (state.hHolder != h) continue;
    state.hHolder = NO_HANDLE;
    heldVolumes.push_back(hVolume);
  }
  ::close(h);
  RetakeVolumeLocks(heldVolumes);
}

// The system's texts take the user's own locale when the interface is
// Japanese (it was chosen because that locale names ja), and the C locale's
// English otherwise, so that a settings file forcing English gets English
// error texts too. A locale the system lacks falls back to English.
std::string LinuxDeviceSeam::ErrorText(int nError) {
  const bool bJapanese = GetUiLanguage() == UiLanguage::Japanese;
  locale_t locale = ::newlocale(LC_ALL_MASK, bJapanese ? "" : "C", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return "";
  const char* pszText = ::strerror_l(nError, locale);
  std::string strText = pszText ? pszText : "";
  ::freelocale(locale);
  return strText;
}

unsigned LinuxDeviceSeam::PermissionRefusals() { return m_nPermissionRefusals.load(); }

RightsOutcome LinuxDeviceSeam::LastRightsOutcome() { return ThreadRightsOutcome(); }

void InstallLinuxDeviceSeam() {
  static LinuxDeviceSeam g_linuxSeam;
  SetSystemDeviceSeam(g_linuxSeam);
}
