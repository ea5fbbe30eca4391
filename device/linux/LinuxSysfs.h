#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "device/DeviceSeam.h"

// What sysfs says about the block devices of the machine. Only the Linux back
// end uses this. Reading it opens no device: every answer comes from the
// text files under the tree's root ("/sys" on a running system, a captured
// tree in tests).

// One whole disk under block/.
struct SysfsDisk {
  std::string strName;     // kernel name: "sdb", "mmcblk0", "loop3"
  int nDiskSeq = -1;       // the kernel's diskseq, never reused while it runs
  std::uint64_t nSize = 0; // in 512-byte units, as sysfs counts
  std::uint32_t nLogicalBlockSize = 0;  // bytes per sector; 0 when unknown
  int nDriveType = 0;      // DRIVE_REMOVABLE, DRIVE_FIXED or DRIVE_CDROM
  bool bHidden = false;
  struct Partition {
    std::string strName;
    int nNumber = 0;
    std::uint64_t nStart = 0;  // in 512-byte units, as sysfs counts
    std::uint64_t nSize = 0;   // in 512-byte units
  };
  // Partitions by kernel name, in natural order.
  std::vector<Partition> partitions;
};

class SysfsTree {
public:
  explicit SysfsTree(std::filesystem::path root) : m_root(std::move(root)) {}

  const std::filesystem::path& Root() const { return m_root; }

  // Every whole disk, in natural order of names.
  std::vector<SysfsDisk> Disks() const;
  // The volumes of every disk with a medium, in natural order of names:
  // the partitions of a partitioned disk, otherwise the disk itself; an
  // optical drive as one volume with partition number -1.
  std::vector<VolumeEntry> Volumes() const;

  // The kernel name of the disk whose diskseq is nDiskSeq; empty when none.
  std::string DiskNameBySeq(int nDiskSeq) const;
  // The diskseq of the disk that holds the block device dev (a disk or one
  // of its partitions); -1 when sysfs does not know it.
  int DiskSeqOfDevice(dev_t dev) const;
  // True when the block device dev is a partition, not a whole disk.
  bool IsPartitionDevice(dev_t dev) const;
  // Drive type of the disk that holds the block device dev.
  int DriveTypeOfDevice(dev_t dev) const;
  // The block devices of one disk: the disk itself and its partitions.
  std::vector<dev_t> DevicesOfDisk(const std::string& strDiskName) const;

private:
  std::filesystem::path DirOfDevice(dev_t dev) const;
  std::filesystem::path DiskDirOfDevice(dev_t dev) const;

  std::filesystem::path m_root;
};

// The media type a disk's geometry reports for its drive type: removable for
// removable disks, SD/MMC cards and optical drives, fixed for every other.
int MediaTypeOfDriveType(int nDriveType);

// The block device an open handle refers to; ENOTBLK when it is none.
int DeviceOfHandle(int fd, dev_t& dev);

// "sda1" < "sdb" < "sdb2" < "sdb10": digit runs compare by value.
bool NaturalLess(const std::string& a, const std::string& b);
