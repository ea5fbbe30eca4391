// Feeds each input, as the sectors of a disk, to the reader that finds
// which bytes of a disk are in use (imagefile/usage): its partition table
// (MBR with the EBRs of extended partitions, GPT with its CRCs), and the
// file systems of the partitions it finds. With 512- and 4096-byte sectors.
// Nothing may be read beyond the disk, and the ranges found lie in order,
// apart, in whole sectors, within the disk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imagefile/usage/DiskUsage.h"

namespace {

void FindOnDisk(const std::uint8_t* pDisk, std::size_t nDiskBytes, std::uint32_t nBps) {
  const DiskReadFn read = [&](std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes) {
    if (nOffset > nDiskBytes || nBytes > nDiskBytes - nOffset) std::abort();  // a read beyond the disk
    std::memcpy(pData, pDisk + nOffset, nBytes);
    return 0;
  };
  CDiskUsage usage;
  if (FindDiskUsage(read, nDiskBytes, nBps, usage) != 0) std::abort();
  std::uint64_t nEnd = 0;
  for (std::size_t i = 0; i < usage.ranges.size(); ++i) {
    const auto& range = usage.ranges[i];
    const bool bApart = i == 0 || range.nOffset > nEnd;
    const bool bSectors = range.nOffset % nBps == 0 && (range.nBytes % nBps == 0 || range.nOffset + range.nBytes == nDiskBytes);
    if (range.nBytes == 0 || !bApart || !bSectors || range.nOffset + range.nBytes > nDiskBytes) std::abort();
    nEnd = range.nOffset + range.nBytes;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nBytes) {
  FindOnDisk(pData, nBytes, 512);
  FindOnDisk(pData, nBytes, 4096);
  return 0;
}
