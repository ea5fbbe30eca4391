// Feeds each input, as the text of a block map file, to the block map reader
// of Restore and Verify (imagefile/BlockMap): the XML, the map's own
// checksum, the numbers and the ranges. A map it takes is walked whole, as
// the engines walk it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "imagefile/BlockMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nBytes) {
  CBlockMap map;
  if (!map.Parse(std::string(reinterpret_cast<const char*>(pData), nBytes)).empty()) return 0;
  std::uint64_t nEnd = 0;
  std::uint64_t nMapped = 0;
  for (const auto& range : map.Ranges()) {
    // Taken ranges lie in order within the image and are never empty.
    if (range.nOffset < nEnd || range.nBytes == 0 || range.nOffset + range.nBytes > map.ImageSize()) std::abort();
    nEnd = range.nOffset + range.nBytes;
    nMapped += range.nBytes;
  }
  if (nMapped != map.MappedBytes()) std::abort();
  return 0;
}
