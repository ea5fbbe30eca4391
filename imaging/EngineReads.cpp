#include "imaging/EngineReads.h"

#include <algorithm>
#include <cerrno>

int ReadDiskFully(OsHandle hDisk, std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes,
                  std::size_t& nDone) {
  DeviceSeam& seam = GetDeviceSeam();
  nDone = 0;
  while (nDone < nBytes) {
    std::size_t nGot = 0;
    const std::size_t nAsk = std::min(nBytes - nDone, MAX_DEVICE_REQUEST);
    const int nError = seam.ReadAt(hDisk, nOffset + nDone, pData + nDone, nAsk, nGot);
    nDone += nGot;
    if (nError != 0) return nError;
    if (nGot == 0) return EIO;
  }
  return 0;
}

bool OpenImageToRead(const std::string& strPath, CSeamHandle& file, std::uint64_t& nSize) {
  DeviceSeam& seam = GetDeviceSeam();
  if (seam.OpenFile(strPath, FileMode::ReadExisting, file.Ref()) != 0) return false;
  if (seam.GetFileSize(file.Get(), nSize) != 0) nSize = 0;
  return true;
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
