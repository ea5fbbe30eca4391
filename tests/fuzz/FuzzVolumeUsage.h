#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imagefile/usage/VolumeRead.h"
#include "imagefile/usage/VolumeUsage.h"

// Feeds the input, as a volume, to one file-system reader of the disk usage
// finder. The reader must check its numbers before it reads: a read that
// would leave the volume (refused by CVolumeRead) is a fault, and so is a
// range beyond the volume.
inline void FuzzVolumeReader(const std::uint8_t* pVolume, std::size_t nVolumeBytes,
                             int (*pRead)(const CVolumeRead&, CVolumeUsage&)) {
  const DiskReadFn read = [&](std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes) {
    std::memcpy(pData, pVolume + nOffset, nBytes);
    return 0;
  };
  const CVolumeRead volume(read, 0, nVolumeBytes);
  CVolumeUsage usage;
  if (pRead(volume, usage) != 0) std::abort();
  for (const auto& range : usage.ranges)
    if (range.nOffset > nVolumeBytes || range.nBytes > nVolumeBytes - range.nOffset) std::abort();
  if (usage.verdict != CVolumeUsage::Verdict::eRead && !usage.ranges.empty()) std::abort();
}
