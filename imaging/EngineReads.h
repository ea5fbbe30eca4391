#pragma once
#include <cstddef>
#include <cstdint>

#include "device/DeviceSeam.h"

// Reads of the engines that never hand garbage on. A disk read that comes
// back short is continued for the rest; a disk that ends before the count
// asked for is a read failure (EIO).
int ReadDiskFully(OsHandle hDisk, std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes,
                  std::size_t& nDone);

// Reads the image file sequentially until nBytes arrived or the file ended;
// an early end is no failure here (nDone tells).
int ReadFileFully(OsHandle hFile, std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone);
