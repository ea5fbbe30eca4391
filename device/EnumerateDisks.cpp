#include <cstdio>
#include <map>

#include "app/FormatText.h"
#include "device/DiskAcceptance.h"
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

// The same acceptance as Open gives a disk, taken from the volume's
// description instead of from an opened device: a usable sector size, in
// mode 0 removable media only, and fewer than 2^32 sectors.
bool Acceptable(const VolumeEntry& volume, int nMode) {
  return volume.nBytesPerSector != 0 &&
         DiskRefusalOf(volume.nMediaType, volume.nDiskBytes, volume.nBytesPerSector, nMode) == DiskRefusal::None;
}

}  // namespace

// Lists the volumes of usable disks without opening any disk: only the disk
// the user runs an operation on is opened, by that operation. The labels of
// the volumes are read where rights allow, by probers that may be given up
// on, so a hung device cannot stall the list.
int DiskDevice::EnumerateDisks(std::vector<CDiskinfo>& list, int nMode) {
  list.clear();
  std::vector<VolumeEntry> volumes;
  if (GetDeviceSeam().ListVolumes(volumes) != 0 || volumes.empty()) return 0;

  std::map<int, DiskDetails> details;
  GetDeviceSeam().ListDiskDetails(details);
  int bResult = 0;
  for (const VolumeEntry& volume : volumes) {
    if (nMode != 1 && volume.nDriveType != DRIVE_REMOVABLE) continue;
    // Optical drives are not partitioned and never listed.
    if (volume.nPartitionNumber == -1 || !Acceptable(volume, nMode)) continue;
    const std::uint32_t nSectors = static_cast<std::uint32_t>(volume.nDiskBytes / volume.nBytesPerSector);
    const std::uint64_t nSize = static_cast<std::uint64_t>(volume.nBytesPerSector) * nSectors;
    CDiskinfo entry;
    entry.m_strLabel = Label(volume, SizeText(nSize), TypeName(volume.nDriveType));
    entry.m_nDiskNumber = volume.nDiskNumber;
    entry.m_nSectorCount = nSectors;
    entry.m_nBytesPerSector = volume.nBytesPerSector;
    entry.m_nDiskSize = nSize;
    entry.m_strDrive = volume.strName;
    if (const auto it = details.find(volume.nDiskNumber); it != details.end()) entry.m_details = it->second;
    list.push_back(std::move(entry));
    bResult = 1;
  }
  return bResult;
}
