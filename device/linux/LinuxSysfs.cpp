/*
 * Answers questions about block devices only by reading text attributes under the tree's root,
 * rereading them on every call. Disks walks block/ and each disk's partition subdirectories, and
 * Volumes turns those disks into volume entries. The dev_t lookups resolve the
 * dev/block/MAJOR:MINOR link to a device directory, stepping up to the parent when that directory
 * is a partition. Missing or malformed files fall back to 0, -1, an empty name or DRIVE_UNKNOWN
 * instead of failing. Names are ordered with NaturalLess, so digit runs compare by value.
 */
#include "device/linux/LinuxSysfs.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>

#include "device/DeviceSeam.h"

namespace fs = std::filesystem;

namespace {

// Only the first line is read, and trailing whitespace, including the newline sysfs appends, is
// stripped; a missing file yields an empty string.
std::string ReadAttribute(const fs::path& path) {
  std::ifstream in(path);
  std::string strValue;
  std::getline(in, strValue);
  while (!strValue.empty() && std::isspace(static_cast<unsigned char>(strValue.back())))
    strValue.pop_back();
  return strValue;
}

// Fails for a missing or empty file, a value out of range for long long, or text after the number:
// "12 x" parses 2 of 4 characters and is rejected, though nValue has already been overwritten.
bool ReadNumber(const fs::path& path, long long& nValue) {
  const std::string strValue = ReadAttribute(path);
  if (strValue.empty()) return false;
  try {
    std::size_t nUsed = 0;
    nValue = std::stoll(strValue, &nUsed);
    return nUsed == strValue.size();
  } catch (const std::exception&) {
    return false;
  }
}

bool StartsWith(const std::string& s, const char* pszPrefix) { return s.rfind(pszPrefix, 0) == 0; }

// Checked in order: an "sr" name is optical whatever removable says, then removable=1, then an
// mmcblk disk whose device type reads SD or MMC; everything else counts as fixed.
int DriveTypeOfDiskDir(const fs::path& dir) {
  const std::string strName = dir.filename().string();
  if (StartsWith(strName, "sr")) return DRIVE_CDROM;
  long long nRemovable = 0;
  if (ReadNumber(dir / "removable", nRemovable) && nRemovable == 1) return DRIVE_REMOVABLE;
  if (StartsWith(strName, "mmcblk")) {
    const std::string strType = ReadAttribute(dir / "device" / "type");
    if (strType == "SD" || strType == "MMC") return DRIVE_REMOVABLE;
  }
  return DRIVE_FIXED;
}

// -1 for a missing diskseq or one outside 0..INT_MAX, so every accepted value fits the int disk
// numbers used elsewhere.
int DiskSeqOfDiskDir(const fs::path& dir) {
  long long nSeq = -1;
  if (!ReadNumber(dir / "diskseq", nSeq) || nSeq < 0 || nSeq > INT_MAX) return -1;
  return static_cast<int>(nSeq);
}

// Only partition directories carry a "partition" attribute; an error from exists counts as not a
// partition.
bool IsPartitionDir(const fs::path& dir) {
  std::error_code ec;
  return fs::exists(dir / "partition", ec);
}

// The dev attribute holds "MAJOR:MINOR"; a missing colon or an unparsable part gives 0, which
// callers treat as no device.
dev_t DeviceOfDir(const fs::path& dir) {
  const std::string strDev = ReadAttribute(dir / "dev");
  const auto nColon = strDev.find(':');
  if (nColon == std::string::npos) return 0;
  try {
    return makedev(std::stoul(strDev.substr(0, nColon)), std::stoul(strDev.substr(nColon + 1)));
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

int DeviceOfHandle(int fd, dev_t& dev) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISBLK(st.st_mode)) return ENOTBLK;
  dev = st.st_rdev;
  return 0;
}

// Example: "sdb2" against "sdb10" matches "sdb", then compares the runs "2" and "10"; the shorter
// run is the smaller value, so "sdb2" comes first.
bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const bool bDigitA = std::isdigit(static_cast<unsigned char>(a[i]));
    const bool bDigitB = std::isdigit(static_cast<unsigned char>(b[j]));
    if (bDigitA && bDigitB) {
      std::size_t iEnd = i;
      std::size_t jEnd = j;
      while (iEnd < a.size() && std::isdigit(static_cast<unsigned char>(a[iEnd]))) ++iEnd;
      while (jEnd < b.size() && std::isdigit(static_cast<unsigned char>(b[jEnd]))) ++jEnd;
      // Compare the runs by value: strip leading zeros, then longer is larger.
      std::size_t iNz = i;
      std::size_t jNz = j;
      while (iNz + 1 < iEnd && a[iNz] == '0') ++iNz;
      while (jNz + 1 < jEnd && b[jNz] == '0') ++jNz;
      const std::string_view runA(a.data() + iNz, iEnd - iNz);
      const std::string_view runB(b.data() + jNz, jEnd - jNz);
      if (runA.size() != runB.size()) return runA.size() < runB.size();
      if (runA != runB) return runA < runB;
      i = iEnd;
      j = jEnd;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // When one string runs out, the shorter remainder is less, so "sdb" < "sdb2"; equal strings give
  // false, as a strict ordering needs.
  return (a.size() - i) < (b.size() - j);
}

int MediaTypeOfDriveType(int nDriveType) {
  return (nDriveType == DRIVE_REMOVABLE || nDriveType == DRIVE_CDROM) ? RemovableMedia : FixedMedia;
}

std::vector<SysfsDisk> SysfsTree::Disks() const {
  std::vector<SysfsDisk> disks;
  std::error_code ec;
  // With an error code, a missing block/ directory yields no disks instead of throwing.
  for (const auto& entry : fs::directory_iterator(m_root / "block", ec)) {
    const fs::path dir = entry.path();
    SysfsDisk disk;
    disk.strName = dir.filename().string();
    disk.nDiskSeq = DiskSeqOfDiskDir(dir);
    long long nSize = 0;
    // Size and start stay 0 when unreadable or not positive; Volumes skips a disk of size 0.
    if (ReadNumber(dir / "size", nSize) && nSize > 0) disk.nSize = static_cast<std::uint64_t>(nSize);
    long long nBlockSize = 0;
    if (ReadNumber(dir / "queue" / "logical_block_size", nBlockSize) && nBlockSize > 0 &&
        nBlockSize <= UINT32_MAX)
      disk.nLogicalBlockSize = static_cast<std::uint32_t>(nBlockSize);
    long long nHidden = 0;
    disk.bHidden = ReadNumber(dir / "hidden", nHidden) && nHidden != 0;
    disk.nDriveType = DriveTypeOfDiskDir(dir);
    std::error_code ecPart;
    // Only subdirectories whose partition attribute parses as a number are taken, so entries such
    // as queue are skipped.
    for (const auto& sub : fs::directory_iterator(dir, ecPart)) {
      long long nPartition = 0;
      if (!ReadNumber(sub.path() / "partition", nPartition)) continue;
      SysfsDisk::Partition partition{sub.path().filename().string(), static_cast<int>(nPartition)};
      long long nStart = 0;
      if (ReadNumber(sub.path() / "start", nStart) && nStart > 0) partition.nStart = static_cast<std::uint64_t>(nStart);
      long long nPartSize = 0;
      if (ReadNumber(sub.path() / "size", nPartSize) && nPartSize > 0)
        partition.nSize = static_cast<std::uint64_t>(nPartSize);
      disk.partitions.push_back(std::move(partition));
    }
    std::sort(disk.partitions.begin(), disk.partitions.end(),
              [](const auto& x, const auto& y) { return NaturalLess(x.strName, y.strName); });
    disks.push_back(std::move(disk));
  }
  std::sort(disks.begin(), disks.end(),
            [](const SysfsDisk& x, const SysfsDisk& y) { return NaturalLess(x.strName, y.strName); });
  return disks;
}

std::vector<VolumeEntry> SysfsTree::Volumes() const {
  std::vector<VolumeEntry> volumes;
  for (const SysfsDisk& disk : Disks()) {
    // A drive without a medium reports size 0.
    if (disk.nSize == 0 || disk.nDiskSeq < 0 || disk.bHidden) continue;
    VolumeEntry volume;
    volume.nDiskNumber = disk.nDiskSeq;
    volume.nDriveType = disk.nDriveType;
    // sysfs counts 512-byte units whatever the logical block size: 2048 units give 1048576 bytes.
    volume.nDiskBytes = disk.nSize * 512;
    volume.nBytesPerSector = disk.nLogicalBlockSize;
    volume.nMediaType = MediaTypeOfDriveType(disk.nDriveType);
    // The disk's fields are set once; each call overwrites only the per-volume fields and pushes a
    // copy.
    auto add = [&](const std::string& strName, int nPartition, std::uint64_t nStart, std::uint64_t nSize) {
      volume.strName = strName;
      volume.nPartitionNumber = nPartition;
      volume.nStartByte = nStart * 512;
      volume.nVolumeBytes = nSize * 512;
      volumes.push_back(volume);
    };
    if (disk.nDriveType == DRIVE_CDROM) {
      // An optical drive is always one volume, partition -1, even if partitions are listed.
      add(disk.strName, -1, 0, disk.nSize);
    } else if (disk.partitions.empty()) {
      // An unpartitioned disk becomes a single volume numbered 0 spanning the whole disk.
      add(disk.strName, 0, 0, disk.nSize);
    } else {
      for (const SysfsDisk::Partition& partition : disk.partitions)
        add(partition.strName, partition.nNumber, partition.nStart, partition.nSize);
    }
  }
  // The stable sort keeps equal names in disk order while interleaving disks by name, e.g. sda1,
  // sda2, sdb.
  std::stable_sort(volumes.begin(), volumes.end(), [](const VolumeEntry& a, const VolumeEntry& b) {
    return NaturalLess(a.strName, b.strName);
  });
  return volumes;
}

std::string SysfsTree::DiskNameBySeq(int nDiskSeq) const {
  std::error_code ec;
  // The tree is scanned on each call and the first directory with a matching diskseq wins.
  for (const auto& entry : fs::directory_iterator(m_root / "block", ec)) {
    if (DiskSeqOfDiskDir(entry.path()) == nDiskSeq) return entry.path().filename().string();
  }
  return {};
}

// The sysfs directory of the block device dev; empty when unknown.
fs::path SysfsTree::DirOfDevice(dev_t dev) const {
  const fs::path link =
      m_root / "dev" / "block" / (std::to_string(major(dev)) + ":" + std::to_string(minor(dev)));
  std::error_code ec;
  // Resolving the link gives the real device directory, where a partition sits inside its disk's
  // directory; an unknown device gives an empty path.
  fs::path dir = fs::canonical(link, ec);
  return ec ? fs::path() : dir;
}

// The sysfs directory of the whole disk that holds dev; empty when unknown.
fs::path SysfsTree::DiskDirOfDevice(dev_t dev) const {
  fs::path dir = DirOfDevice(dev);
  // The parent of a partition's directory is the whole disk's directory.
  if (!dir.empty() && IsPartitionDir(dir)) dir = dir.parent_path();
  return dir;
}

int SysfsTree::DiskSeqOfDevice(dev_t dev) const {
  const fs::path dir = DiskDirOfDevice(dev);
  return dir.empty() ? -1 : DiskSeqOfDiskDir(dir);
}

bool SysfsTree::IsPartitionDevice(dev_t dev) const {
  const fs::path dir = DirOfDevice(dev);
  return !dir.empty() && IsPartitionDir(dir);
}

int SysfsTree::DriveTypeOfDevice(dev_t dev) const {
  const fs::path dir = DiskDirOfDevice(dev);
  return dir.empty() ? DRIVE_UNKNOWN : DriveTypeOfDiskDir(dir);
}

// The disk's own number comes first, then its partitions in directory order, unsorted; entries
// without a readable dev are dropped.
std::vector<dev_t> SysfsTree::DevicesOfDisk(const std::string& strDiskName) const {
  std::vector<dev_t> devices;
  const fs::path dir = m_root / "block" / strDiskName;
  if (const dev_t dev = DeviceOfDir(dir); dev != 0) devices.push_back(dev);
  std::error_code ec;
  for (const auto& sub : fs::directory_iterator(dir, ec)) {
    if (!IsPartitionDir(sub.path())) continue;
    if (const dev_t dev = DeviceOfDir(sub.path()); dev != 0) devices.push_back(dev);
  }
  return devices;
}
