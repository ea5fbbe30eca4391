#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "imagefile/usage/DiskUsage.h"

// The partition table of a disk, as far as it can be trusted: MBR (with
// the logical partitions of an extended one) or GPT (a protective MBR
// leads to it; header and entries checked by their CRC-32s, the backup
// used when the primary is damaged).
struct CPartitionTable {
  enum class Kind { eNone, eMbr, eGpt };
  struct Partition {
    int nNumber = 0;               // as the system numbers it: 1.., logical from 5
    std::uint64_t nFirstByte = 0;  // within the disk
    std::uint64_t nBytes = 0;      // never empty, never beyond the disk
    // Empty when the partition can be read for its file system; otherwise
    // why it must be mapped whole (it runs past the disk, overlaps another).
    std::string strWhole;
  };
  Kind kind = Kind::eNone;
  // The table's own sectors (MBR, EBRs, GPT headers and entries), the
  // sectors before the first partition (boot loaders live there), and
  // areas to map whole because the table could not be followed there.
  std::vector<CUsedRange> areas;
  std::vector<Partition> partitions;
  // Why parts of the table were mapped whole, for standard error.
  std::vector<std::string> notes;
};

// Reads the partition table of a disk of nDiskBytes with sectors of nBps
// bytes. Kind eNone when the disk has none (then nothing else is filled).
// 0, or the error code of a read that failed.
int ReadPartitionTable(const DiskReadFn& read, std::uint64_t nDiskBytes, std::uint32_t nBps, CPartitionTable& table);
