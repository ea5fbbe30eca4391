#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "imagefile/usage/DiskUsage.h"

// What one file-system reader found on a volume (a partition, or a whole
// disk without a partition table).
struct CVolumeUsage {
  enum class Verdict {
    eRead,        // ranges hold every byte the file system uses
    eNotMine,     // not this reader's kind of file system
    eDamaged,     // this kind, but it cannot be trusted: strWhy says why
  };
  Verdict verdict = Verdict::eNotMine;
  // Bytes in use, as offsets from the volume's first byte; in any order,
  // possibly touching.
  std::vector<CUsedRange> ranges;
  std::string strWhy;

  void Use(std::uint64_t nOffset, std::uint64_t nBytes) {
    if (nBytes != 0) ranges.push_back({nOffset, nBytes});
  }
  // Marks the volume damaged for strReason; the ranges found so far go.
  void Damaged(std::string strReason) {
    verdict = Verdict::eDamaged;
    ranges.clear();
    strWhy = std::move(strReason);
  }
};
