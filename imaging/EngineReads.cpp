#include "imaging/EngineReads.h"

#include <cerrno>

int ReadDiskFully(OsHandle hDisk, std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes,
                  std::size_t& nDone) {
  DeviceSeam& seam = GetDeviceSeam();
  nDone = 0;
  while (nDone < nBytes) {
    std::size_t nGot = 0;
    const int nError = seam.ReadAt(hDisk, nOffset + nDone, pData + nDone, nBytes - nDone, nGot);
    nDone += nGot;
    if (nError != 0) return nError;
    if (nGot == 0) return EIO;
  }
  return 0;
}

int ReadFileFully(OsHandle hFile, std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) {
  DeviceSeam& seam = GetDeviceSeam();
  nDone = 0;
  while (nDone < nBytes) {
    std::size_t nGot = 0;
    const int nError = seam.ReadFile(hFile, pData + nDone, nBytes - nDone, nGot);
    nDone += nGot;
    if (nError != 0) return nError;
    if (nGot == 0) break;
  }
  return 0;
}
