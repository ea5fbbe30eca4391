#include "cli/DiskArgument.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "device/DiskAccess.h"

namespace {

// The kernel name a path stands for; links such as /dev/disk/by-id/... are
// followed to the device node they point at.
std::string KernelName(const std::string& strArgument) {
  if (strArgument.find('/') == std::string::npos) return strArgument;
  std::error_code error;
  std::filesystem::path path = std::filesystem::canonical(strArgument, error);
  if (error) path = strArgument;
  return path.filename().string();
}

bool AllDigits(const std::string& str) {
  if (str.empty()) return false;
  for (char ch : str)
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  return true;
}

// sdb -> sdb1, mmcblk0 -> mmcblk0p1, loop3 -> loop3p1: the kernel's names of
// the partitions of a disk.
bool IsPartitionOf(const std::string& strVolume, const std::string& strDisk) {
  if (strDisk.empty() || strVolume.size() <= strDisk.size() ||
      strVolume.compare(0, strDisk.size(), strDisk) != 0)
    return false;
  std::string strRest = strVolume.substr(strDisk.size());
  if (std::isdigit(static_cast<unsigned char>(strDisk.back()))) {
    return strRest.size() > 1 && strRest[0] == 'p' && AllDigits(strRest.substr(1));
  }
  return AllDigits(strRest);
}

CDiskChoice ChoiceOf(const CDiskinfo& info) {
  return CDiskChoice{info.m_nDiskNumber, info.m_nDiskSize, info.m_strDrive};
}

}  // namespace

CDiskChoice ResolveDiskArgument(const std::string& strArgument) {
  const std::string strName = KernelName(strArgument);
  std::vector<CDiskinfo> list;
  DiskAccess access;
  access.EnumerateDisks(list, 1);
  for (const CDiskinfo& info : list)
    if (info.m_strDrive == strName) return ChoiceOf(info);
  for (const CDiskinfo& info : list)
    if (IsPartitionOf(info.m_strDrive, strName)) return ChoiceOf(info);
  return CDiskChoice{};
}
