/*
 * Resolves paths to the kernel's block devices and disks through a sysfs tree, m_sysfs, which is
 * either the live /sys or a captured copy. FindBlockDevice stats a device node and finds its sysfs
 * directory and diskseq. DescribeDisk turns a diskseq back into a name, a size and a model, and
 * asks udev for details only on the live system. DisksOfFile starts from the device that holds a
 * file's file system and descends through slaves to every disk beneath it. Attributes are read as
 * single trimmed lines, and a missing file reads as empty.
 */
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "device/linux/LinuxDeviceSeam.h"
#include "device/linux/LinuxMounts.h"
#include "device/linux/LinuxSysfs.h"
#include "device/linux/LinuxUdev.h"

namespace fs = std::filesystem;

namespace {

// The sysfs directory of the block device dev; empty when sysfs has none.
fs::path SysfsDirOf(const SysfsTree& sysfs, dev_t dev) {
  std::error_code ec;
  // The dev/block/major:minor entry links to the device's own directory; resolving it makes the
  // filename the kernel name. If the link is missing, ec is set and an empty path comes back.
  const fs::path dir = fs::canonical(
      sysfs.Root() / "dev" / "block" / (std::to_string(major(dev)) + ":" + std::to_string(minor(dev))), ec);
  return ec ? fs::path() : dir;
}

std::string ReadLine(const fs::path& path) {
  std::ifstream in(path);
  std::string strValue;
  std::getline(in, strValue);
  const auto notBlank = [](unsigned char ch) { return !std::isspace(ch); };
  // Trims trailing, then leading, whitespace: "  SanDisk  " becomes "SanDisk".
  strValue.erase(std::find_if(strValue.rbegin(), strValue.rend(), notBlank).base(), strValue.end());
  strValue.erase(strValue.begin(), std::find_if(strValue.begin(), strValue.end(), notBlank));
  return strValue;
}

// "Generic SD/MMC": vendor and model as the disk's driver reports them; a
// loop device is described by the file behind it.
std::string ModelOf(const fs::path& diskDir) {
  // A loop device's backing file takes precedence over any vendor or model.
  const std::string strBacking = ReadLine(diskDir / "loop" / "backing_file");
  if (!strBacking.empty()) return "loop device of " + strBacking;
  std::string strModel = ReadLine(diskDir / "device" / "vendor");
  const std::string strName = ReadLine(diskDir / "device" / "model");
  // Vendor "ATA" and model "Samsung SSD" give "ATA Samsung SSD"; a model with no vendor gets no
  // leading space.
  if (!strName.empty()) strModel += (strModel.empty() ? "" : " ") + strName;
  if (strModel.empty()) strModel = ReadLine(diskDir / "device" / "name");  // SD and MMC cards
  return strModel;
}

// Collects the disks under the block device whose sysfs directory is dir:
// its own disk, and the disks of whatever it is built on (the slaves of a
// device mapper or an md array).
void CollectDisks(const fs::path& dir, std::vector<int>& disks, int nDepth) {
  std::error_code ec;
  // A partition's directory holds a "partition" file and sits inside its disk's directory, and
  // diskseq lives on the disk.
  const fs::path diskDir = fs::exists(dir / "partition", ec) ? dir.parent_path() : dir;
  const std::string strSeq = ReadLine(diskDir / "diskseq");
  // Only all-digit strings of at most 9 characters are parsed, so stoi can neither throw nor
  // overflow an int.
  if (!strSeq.empty() && strSeq.find_first_not_of("0123456789") == std::string::npos && strSeq.size() < 10) {
    const int nSeq = std::stoi(strSeq);
    // A disk reached through two slaves is recorded once.
    if (std::find(disks.begin(), disks.end(), nSeq) == disks.end()) disks.push_back(nSeq);
  }
  // Past depth 8, the disk at that level is still recorded, but its slaves are not followed.
  if (nDepth > 8) return;
  for (const auto& slave : fs::directory_iterator(diskDir / "slaves", ec)) {
    std::error_code ecLink;
    const fs::path slaveDir = fs::canonical(slave.path(), ecLink);
    if (!ecLink) CollectDisks(slaveDir, disks, nDepth + 1);
  }
}

}  // namespace

int LinuxDeviceSeam::FindBlockDevice(const std::string& strPath, BlockDevice& device) {
  device = BlockDevice{};
  struct stat st {};
  if (::stat(strPath.c_str(), &st) != 0) return errno;
  if (!S_ISBLK(st.st_mode)) return ENOTBLK;
  const fs::path dir = SysfsDirOf(m_sysfs, st.st_rdev);
  const int nDiskNumber = m_sysfs.DiskSeqOfDevice(st.st_rdev);
  // ENODEV when sysfs has no directory or no diskseq for the device.
  if (dir.empty() || nDiskNumber < 0) return ENODEV;
  device.strName = dir.filename().string();
  device.nDiskNumber = nDiskNumber;
  device.bPartition = m_sysfs.IsPartitionDevice(st.st_rdev);
  return 0;
}

int LinuxDeviceSeam::DescribeDisk(int nDiskNumber, DiskFacts& facts) {
  facts = DiskFacts{};
  const std::string strName = m_sysfs.DiskNameBySeq(nDiskNumber);
  if (strName.empty()) return ENODEV;
  facts.strName = strName;
  for (const SysfsDisk& disk : m_sysfs.Disks())
    if (disk.strName == strName) facts.nBytes = disk.nSize * 512;
  facts.strModel = ModelOf(m_sysfs.Root() / "block" / strName);
  if (!m_bLiveSystem) return 0;
  // Passing the disk number limits probing to that disk's volumes.
  std::map<int, DiskDetails> details = ::ListDiskDetails(nDiskNumber);
  if (const auto it = details.find(nDiskNumber); it != details.end()) facts.details = std::move(it->second);
  return 0;
}

int LinuxDeviceSeam::DisksOfFile(const std::string& strPath, std::vector<int>& disks) {
  disks.clear();
  struct stat st {};
  if (::stat(strPath.c_str(), &st) != 0) return errno;
  // st_dev is the device holding the file's file system, not the file.
  fs::path dir = SysfsDirOf(m_sysfs, st.st_dev);
  if (dir.empty()) {
    const dev_t source = SourceDeviceOfFileSystem(st.st_dev);
    if (source != 0) dir = SysfsDirOf(m_sysfs, source);
  }
  // When no directory is found, the call still succeeds with an empty list.
  if (!dir.empty()) CollectDisks(dir, disks, 0);
  return 0;
}
