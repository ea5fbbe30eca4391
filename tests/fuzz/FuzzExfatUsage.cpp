// Feeds each input, as an exFAT volume, to the reader of the clusters it
// uses (imagefile/usage/ExfatUsage): boot region and its checksum, the FAT
// chains of the root directory and the allocation bitmap, the bitmap.
#include "imagefile/usage/ExfatUsage.h"
#include "tests/fuzz/FuzzVolumeUsage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nBytes) {
  FuzzVolumeReader(pData, nBytes, ReadExfatUsage);
  return 0;
}
