// Feeds each input, as a FAT12/16/32 volume, to the reader of the clusters
// it uses (imagefile/usage/FatUsage): boot sector, every FAT copy.
#include "imagefile/usage/FatUsage.h"
#include "tests/fuzz/FuzzVolumeUsage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nBytes) {
  FuzzVolumeReader(pData, nBytes, ReadFatUsage);
  return 0;
}
