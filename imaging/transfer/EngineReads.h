#pragma once
#include <cstddef>
#include <cstdint>

#include <string>

#include "device/DeviceSeam.h"
#include "imaging/transfer/ChunkStream.h"
#include "imagefile/ImageReader.h"

// No request to a disk moves more than this, so that a cancel or the end of
// a run waits for little on a card that stalls every request.
constexpr std::size_t MAX_DEVICE_REQUEST = 1u << 20;

// Reads of the engines that never hand garbage on. A disk read that comes
// back short is continued for the rest; a disk that ends before the count
// asked for is a read failure (EIO). Requests are at most MAX_DEVICE_REQUEST.
int ReadDiskFully(DeviceSeam& seam, OsHandle hDisk, std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes,
                  std::size_t& nDone);

// The disk at any offset, read fully (ReadDiskFully).
CChunkStream::ReadFn DiskReader(DeviceSeam& seam, OsHandle hDisk);
// The image in order, decompressed; where it ends, the chunk is short.
CChunkStream::ReadFn ImageReader(CImageReader& image);
// The image in order for a run of which it holds the first nPresent bytes:
// beyond them (the tail of the last sector) come zeros, and an image that
// ends before nPresent (its file shrank under us) is a read failure.
CChunkStream::ReadFn PaddedImageReader(CImageReader& image, std::uint64_t nPresent);
