/*
 * Blocking reads for the engines and the chunk-stream read functions built on them. Disk reads go
 * by offset in requests of at most MAX_DEVICE_REQUEST and treat an early end as EIO. Image reads
 * are sequential and stop quietly at the file's end. The padded reader adds zeros beyond the
 * file's bytes.
 */
#include "imaging/EngineReads.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

int ReadDiskFully(OsHandle hDisk, std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes,
                  std::size_t& nDone) {
  DeviceSeam& seam = GetDeviceSeam();
  nDone = 0;
  while (nDone < nBytes) {
    std::size_t nGot = 0;
    // A 2.5 MiB read goes out as requests of 1 MiB, 1 MiB and 0.5 MiB.
    const std::size_t nAsk = std::min(nBytes - nDone, MAX_DEVICE_REQUEST);
    const int nError = seam.ReadAt(hDisk, nOffset + nDone, pData + nDone, nAsk, nGot);
    // The bytes got are counted before the error check, so a failing read still reports what
    // arrived.
    nDone += nGot;
    if (nError != 0) return nError;
    // A request that brings nothing without an error means the disk ended before nBytes.
    if (nGot == 0) return EIO;
  }
  return 0;
}

bool OpenImageToRead(const std::string& strPath, CSeamHandle& file, std::uint64_t& nSize) {
  DeviceSeam& seam = GetDeviceSeam();
  if (seam.OpenFile(strPath, FileMode::ReadExisting, file.Ref()) != 0) return false;
  // A size the system cannot give becomes 0, and the image still counts as opened.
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
    // Zero bytes means the file ended; the caller tells a short read from nDone.
    if (nGot == 0) break;
  }
  return 0;
}

CChunkStream::ReadFn DiskReader(OsHandle hDisk) {
  return [hDisk](std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) {
    return ReadDiskFully(hDisk, nOffset, pData, nBytes, nDone);
  };
}

CChunkStream::ReadFn ImageReader(OsHandle hFile) {
  // The offset is ignored: the file's position moves on with each read, so chunks must be asked
  // for in order.
  return [hFile](std::uint64_t, std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) {
    return ReadFileFully(hFile, pData, nBytes, nDone);
  };
}

CChunkStream::ReadFn PaddedImageReader(OsHandle hFile, std::uint64_t nPresent) {
  return [hFile, nPresent](std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) {
    // nOffset 512, nPresent 1000 and nBytes 1024 give nWanted 488: 488 bytes are read and 536
    // zeros follow. At or past nPresent, nWanted is 0 and the chunk is all zeros.
    const std::size_t nWanted =
        nOffset < nPresent ? static_cast<std::size_t>(std::min<std::uint64_t>(nBytes, nPresent - nOffset)) : 0;
    if (const int nError = ReadFileFully(hFile, pData, nWanted, nDone); nError != 0) return nError;
    // The file has fewer than nPresent bytes, so the missing part becomes a read failure, not
    // zeros.
    if (nDone < nWanted) return EIO;
    std::memset(pData + nWanted, 0, nBytes - nWanted);
    nDone = nBytes;
    return 0;
  };
}
