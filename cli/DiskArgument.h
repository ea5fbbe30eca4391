#pragma once
#include <cstdint>
#include <string>

#include "device/DiskDetails.h"

// The disk a command line names, found without opening any device.
struct CDiskChoice {
  int nDiskNumber = -1;          // negative: nothing was found (strProblem says why)
  std::uint64_t nDiskSize = 0;   // size of the whole disk in bytes
  std::string strVolume;         // the volume Restore locks: the one named, or the disk's first
  std::string strDiskName;       // kernel name of the whole disk: "sdb"
  std::string strModel;          // vendor and model where the system knows them
  DiskDetails details;           // model, bus and the labels of its volumes
  bool bVolumeNamed = false;     // the argument named a partition, not the whole disk
  std::string strProblem;
};

// Resolves DISK. An argument with a '/' must be a block device (links such as
// /dev/disk/by-id/... are followed); it is identified by its device number,
// never by its name. A bare name must equal a volume name of `list --all`
// exactly (sdb1, loop3). A partition stands for the whole disk that holds
// it. Every disk the system has is found, removable or not, whatever the
// rights to open it: whether it may be used is decided when it is opened.
CDiskChoice ResolveDiskArgument(const std::string& strArgument);

// The line that names what an operation will act on: the whole disk's
// device path, its size, model and volume labels, what is done to it (pszActs: "is read"),
// and for a partition that the whole disk holding it is the target. One
// line, in which control characters and bytes that are not UTF-8 are
// escaped (PrintableText).
std::string DescribeTarget(const std::string& strArgument, const CDiskChoice& disk, const char* pszActs);
