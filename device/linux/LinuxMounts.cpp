#include "device/linux/LinuxMounts.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "device/linux/LinuxRightsService.h"
#include "device/linux/UdisksAnswers.h"

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& strField) {
  std::string strOut;
  for (std::size_t i = 0; i < strField.size(); ++i) {
    if (strField[i] == '\\' && i + 3 < strField.size()) {
      const std::string strOctal = strField.substr(i + 1, 3);
      if (strOctal.find_first_not_of("01234567") == std::string::npos) {
        strOut.push_back(static_cast<char>(std::stoi(strOctal, nullptr, 8)));
        i += 3;
        continue;
      }
    }
    strOut.push_back(strField[i]);
  }
  return strOut;
}

// A file system mounted from a device shows that device's number in
// mountinfo, except where the file system has numbers of its own (btrfs);
// then its source names the device.
bool ShowsDevice(const std::string& strMajorMinor, const std::string& strSource, dev_t dev) {
  if (strMajorMinor == std::to_string(major(dev)) + ":" + std::to_string(minor(dev))) return true;
  if (strSource.empty() || strSource[0] != '/') return false;
  struct stat st {};
  return ::stat(strSource.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == dev;
}

// One line of mountinfo: the numbers its files carry, where it is mounted,
// and what it was mounted from.
struct MountLine {
  std::string strMajorMinor;
  std::string strMountPoint;
  std::string strSource;
};

std::vector<MountLine> ReadMountInfo() {
  std::vector<MountLine> lines;
  std::ifstream in("/proc/self/mountinfo");
  std::string strLine;
  while (std::getline(in, strLine)) {
    std::istringstream fields(strLine);
    std::string strId, strParent, strMajorMinor, strRoot, strMountPoint;
    fields >> strId >> strParent >> strMajorMinor >> strRoot >> strMountPoint;
    std::string strField;
    while (fields >> strField && strField != "-") {
    }
    std::string strType, strSource;
    fields >> strType >> strSource;
    lines.push_back({strMajorMinor, Unescape(strMountPoint), Unescape(strSource)});
  }
  return lines;
}

std::vector<MountLine> MountsOfDevice(dev_t dev) {
  std::vector<MountLine> mounts;
  for (const MountLine& line : ReadMountInfo())
    if (ShowsDevice(line.strMajorMinor, line.strSource, dev)) mounts.push_back(line);
  return mounts;
}

bool StillMounted(const std::vector<MountLine>& mounts, const MountLine& mount) {
  for (const MountLine& line : mounts)
    if (line.strMountPoint == mount.strMountPoint) return true;
  return false;
}

}  // namespace

std::vector<std::string> MountPointsOfDevice(dev_t dev) {
  std::vector<std::string> mountPoints;
  for (const MountLine& line : MountsOfDevice(dev)) mountPoints.push_back(line.strMountPoint);
  return mountPoints;
}

dev_t SourceDeviceOfFileSystem(dev_t fileSystem) {
  const std::string strMajorMinor = std::to_string(major(fileSystem)) + ":" + std::to_string(minor(fileSystem));
  for (const MountLine& line : ReadMountInfo()) {
    if (line.strMajorMinor != strMajorMinor || line.strSource.empty() || line.strSource[0] != '/') continue;
    struct stat st {};
    if (::stat(line.strSource.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return st.st_rdev;
  }
  return 0;
}

int UnmountDevice(dev_t dev, std::vector<UnmountedVolume>& unmounted) {
  // One at a time from the last mounted, reading the table again each time:
  // unmounting one point can take others with it.
  for (int nRound = 0; nRound < 256; ++nRound) {
    const std::vector<MountLine> mounts = MountsOfDevice(dev);
    if (mounts.empty()) return 0;
    const MountLine& last = mounts.back();
    if (::umount2(last.strMountPoint.c_str(), UMOUNT_NOFOLLOW) == 0) {
      unmounted.push_back({last.strSource, last.strMountPoint});
      continue;
    }
    const int nError = errno;
    if (!NeedsRightsService(nError)) return nError;
    // udisks2 unmounts it for a user who may not; a mount that stays after
    // its success is one the service cannot reach.
    if (const int nServiceError = UnmountThroughRightsService(dev, nError); nServiceError != 0)
      return nServiceError;
    const std::vector<MountLine> left = MountsOfDevice(dev);
    for (const MountLine& mount : mounts)
      if (!StillMounted(left, mount)) unmounted.push_back({mount.strSource, mount.strMountPoint});
    if (left.size() >= mounts.size()) return EBUSY;
  }
  return EBUSY;
}
