#pragma once
#include <cstdint>
#include <string>

// The disk a command line names, as the disk list gives it: its number, its
// size and the volume the entry was found under.
struct CDiskChoice {
  int nDiskNumber = -1;  // negative: no entry of the disk list matches
  std::uint64_t nDiskSize = 0;
  std::string strVolume;
};

// Resolves DISK: a block device path (/dev/sdb1, /dev/loop3, a link under
// /dev/disk/...) or a volume name from `list` (sdb1, loop3). A volume names
// its own entry; a whole disk whose volumes are partitions names the first of
// them. Every disk the list knows is found, removable or not: whether a fixed
// disk may be used is decided when it is opened.
CDiskChoice ResolveDiskArgument(const std::string& strArgument);
