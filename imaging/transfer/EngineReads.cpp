/*
 * Builds the read functions that chunk streams call: the disk at any offset, and the image, which
 * ignores the offset and reads on in order. ReadFully splits disk reads into requests of at most
 * MAX_DEVICE_REQUEST. The padded image read fills zeros past the present bytes.
 */
#include "imaging/transfer/EngineReads.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "device/FullTransfer.h"

int ReadDiskFully(DeviceSeam& seam, OsHandle hDisk, std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes,
                  std::size_t& nDone) {
  const int nError = ReadFully(
      nBytes, nDone,
      [&](std::size_t nAt, std::size_t nAsk, std::size_t& nMoved) {
        return seam.ReadAt(hDisk, nOffset + nAt, pData + nAt, nAsk, nMoved);
      },
      MAX_DEVICE_REQUEST);
  if (nError != 0) return nError;
  // A read that ended without an error but short of nBytes becomes EIO, and nDone keeps the count
  // read.
  return nDone < nBytes ? EIO : 0;
}

CChunkStream::ReadFn DiskReader(DeviceSeam& seam, OsHandle hDisk) {
  return [&seam, hDisk](std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) {
    return ReadDiskFully(seam, hDisk, nOffset, pData, nBytes, nDone);
  };
}

CChunkStream::ReadFn ImageReader(CImageReader& image) {
  return [&image](std::uint64_t, std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) {
    return image.Read(pData, nBytes, nDone);
  };
}

CChunkStream::ReadFn PaddedImageReader(CImageReader& image, std::uint64_t nPresent) {
  return [&image, nPresent](std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) {
    // For example, with nPresent 1000, a 512-byte request at offset 768 asks the image for 232
    // bytes and zeros the other 280.
    const std::size_t nWanted =
        nOffset < nPresent ? static_cast<std::size_t>(std::min<std::uint64_t>(nBytes, nPresent - nOffset)) : 0;
    if (const int nError = image.Read(pData, nWanted, nDone); nError != 0) return nError;
    if (nDone < nWanted) return EIO;
    std::memset(pData + nWanted, 0, nBytes - nWanted);
    nDone = nBytes;
    return 0;
  };
}
