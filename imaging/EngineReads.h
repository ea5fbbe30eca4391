#pragma once
#include <cstddef>
#include <cstdint>

#include <string>

#include "device/DeviceSeam.h"
#include "imaging/ChunkStream.h"
#include "imaging/SeamHandle.h"

// No request to a disk moves more than this, so that a cancel or the end of
// a run waits for little on a card that stalls every request.
constexpr std::size_t MAX_DEVICE_REQUEST = 1u << 20;

// Reads of the engines that never hand garbage on. A disk read that comes
// back short is continued for the rest; a disk that ends before the count
// asked for is a read failure (EIO). Requests are at most MAX_DEVICE_REQUEST.
int ReadDiskFully(OsHandle hDisk, std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes,
                  std::size_t& nDone);

// Opens an existing image for reading into file; false when it cannot be
// opened. nSize is its length, 0 when the system cannot tell it.
bool OpenImageToRead(const std::string& strPath, CSeamHandle& file, std::uint64_t& nSize);

// Reads the image file sequentially until nBytes arrived or the file ended;
// an early end is no failure here (nDone tells).
int ReadFileFully(OsHandle hFile, std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone);

// The disk at any offset, read fully (ReadDiskFully).
CChunkStream::ReadFn DiskReader(OsHandle hDisk);
// The image file in order; where it ends, the chunk is short.
CChunkStream::ReadFn ImageReader(OsHandle hFile);
// The image file in order for a run of which the file holds the first
// nPresent bytes: beyond them (the tail of the last sector) come zeros, and
// a file that ends before nPresent (it shrank under us) is a read failure.
CChunkStream::ReadFn PaddedImageReader(OsHandle hFile, std::uint64_t nPresent);
