#include <cstdio>

#include "app/FormatText.h"
#include "device/DiskDevice.h"

namespace {

constexpr std::uint64_t ONE_GIB = 1073741824ULL;
constexpr double MIB = 1048576.0;

const char* TypeName(int nDriveType) {
  switch (nDriveType) {
    case DRIVE_UNKNOWN: return "Unknown";
    case DRIVE_NO_ROOT_DIR: return "NO";
    case DRIVE_REMOVABLE: return "Removable";
    case DRIVE_FIXED: return "HDD";
    case DRIVE_REMOTE: return "Remote";
    case DRIVE_CDROM: return "CD-ROM";
    case DRIVE_RAMDISK: return "RAMDisk";
    default: return "";
  }
}

// A disk of exactly 1 GiB still shows in megabytes.
std::string SizeText(std::uint64_t nSize) {
  char szText[64];
  if (nSize > ONE_GIB) {
    std::snprintf(szText, sizeof szText, "%6.1fGB", static_cast<double>(nSize) / ONE_GIB);
  } else {
    std::snprintf(szText, sizeof szText, "%6.1fMB", static_cast<double>(nSize) / MIB);
  }
  return szText;
}

std::string Label(const VolumeEntry& volume, const std::string& strSize, const char* pszType) {
  return FormatText("%s:(%d,%d) %s (%s)", volume.strName.c_str(), volume.nDiskNumber,
                    volume.nPartitionNumber, strSize.c_str(), pszType);
}

}  // namespace

int DiskDevice::EnumerateDisks(std::vector<CDiskinfo>& list, int nMode) {
  list.clear();
  DeviceSeam& seam = GetDeviceSeam();
  std::vector<VolumeEntry> volumes;
  if (seam.ListVolumes(volumes) != 0 || volumes.empty()) return 0;

  int bResult = 0;
  for (const VolumeEntry& volume : volumes) {
    if (nMode != 1 && volume.nDriveType != DRIVE_REMOVABLE) continue;
    OsHandle hVolume = NO_HANDLE;
    if (seam.OpenVolume(volume.nDiskNumber, volume.strName, hVolume) != 0) continue;
    const char* pszType = TypeName(volume.nDriveType);
    // Optical drives are not partitioned and never listed.
    if (volume.nPartitionNumber == -1) {
      seam.Close(hVolume);
      continue;
    }
    DiskDevice trial;
    if (!trial.Open(volume.nDiskNumber, volume.strName, 0, 0, nMode)) {
      seam.Close(hVolume);
      continue;
    }
    const std::uint64_t nSize =
        static_cast<std::uint64_t>(trial.m_nBytesPerSector) * trial.m_nSectorCount;
    CDiskinfo entry;
    entry.m_strLabel = Label(volume, SizeText(nSize), pszType);
    entry.m_nDiskNumber = volume.nDiskNumber;
    entry.m_nSectorCount = trial.m_nSectorCount;
    entry.m_nBytesPerSector = trial.m_nBytesPerSector;
    entry.m_nDiskSize = nSize;
    entry.m_strDrive = volume.strName;
    list.push_back(std::move(entry));
    bResult = 1;
    trial.Close();
    seam.Close(hVolume);
  }
  return bResult;
}
