#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// What /sys/block says about the block devices of the machine. Only the Linux
// back end uses these.

// One whole disk under /sys/block.
struct SysfsDisk {
  std::string strName;     // kernel name: "sdb", "mmcblk0", "loop3"
  int nDiskSeq = -1;       // the kernel's diskseq, never reused while it runs
  std::uint64_t nSize = 0; // in 512-byte units, as sysfs counts
  int nDriveType = 0;      // DRIVE_REMOVABLE, DRIVE_FIXED or DRIVE_CDROM
  bool bHidden = false;
  // Partitions by kernel name with their numbers, in natural order.
  std::vector<std::pair<std::string, int>> partitions;
};

// Every whole disk, in natural order of names.
std::vector<SysfsDisk> ReadSysfsDisks();

// The block device an open handle refers to; ENOTBLK when it is none.
int DeviceOfHandle(int fd, dev_t& dev);

// The kernel name of the disk whose diskseq is nDiskSeq; empty when none.
std::string DiskNameBySeq(int nDiskSeq);

// The diskseq of the disk that holds the block device dev (a disk or one of
// its partitions); -1 when sysfs does not know it.
int DiskSeqOfDevice(dev_t dev);

// True when the block device dev is a partition, not a whole disk.
bool IsPartitionDevice(dev_t dev);

// Drive type of the disk that holds the block device dev.
int DriveTypeOfDevice(dev_t dev);

// The block devices of one disk: the disk itself and its partitions.
std::vector<dev_t> DevicesOfDisk(const std::string& strDiskName);

// "sda1" < "sdb" < "sdb2" < "sdb10": digit runs compare by value.
bool NaturalLess(const std::string& a, const std::string& b);
