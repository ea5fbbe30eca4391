#pragma once
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

// What read, write, pread or pwrite returned, as one request of ReadFully
// and WriteFully (device/FullTransfer.h) gives it: the bytes moved, or the
// system's code.
inline int PosixRequest(ssize_t nResult, std::size_t& nMoved) {
  if (nResult < 0) return errno;
  nMoved = static_cast<std::size_t>(nResult);
  return 0;
}
