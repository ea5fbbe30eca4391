// Feeds each input, as an image file, to the image reader of Restore, Verify
// and MD5 (imagefile/ImageReader): the format told by the first bytes (raw,
// xz, zstd, gzip, bzip2, zip), the image's size from the file's records or
// from a sizing pass, then every byte of the image in 1 MiB reads up to the
// end checks. The file is opened by name through the Linux back end, as the
// programs open it. Every piece of the file the decoding shows to the
// digests of the file as stored must be the file's own bytes at the offset
// it names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/linux/LinuxDeviceSeam.h"
#include "imagefile/ImageReader.h"
#include "tests/fuzz/FuzzInputFile.h"

// The Linux back end, installed once as the programs install it first thing.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallLinuxDeviceSeam();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nBytes) {
  static CFuzzInputFile file;
  static LinuxDeviceSeam seam;
  CImageReader reader(seam);
  const auto fnSizing = [](std::uint64_t, std::uint64_t, std::uint64_t) { return true; };
  if (reader.Open(file.Hold(pData, nBytes), fnSizing) != 0) return 0;
  reader.WatchStored([pData, nBytes](std::uint64_t nOffset, const std::uint8_t* pPiece, std::size_t nPiece) {
    if (nOffset > nBytes || nPiece > nBytes - nOffset || std::memcmp(pPiece, pData + nOffset, nPiece) != 0)
      std::abort();
  });
  std::vector<std::uint8_t> chunk(1 << 20);
  for (;;) {
    std::size_t nDone = 0;
    if (reader.Read(chunk.data(), chunk.size(), nDone) != 0 || nDone == 0) return 0;
  }
}
