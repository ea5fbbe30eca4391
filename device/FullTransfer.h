#pragma once
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>

// The one way this program moves a whole buffer through requests that may
// move less than they were asked (read and write, pread and pwrite, the
// device seam's ReadAt and WriteAt). The contract, the same for every back
// end and every caller:
//  - no request asks for more than nMaxRequest bytes;
//  - a request that moved part of what it was asked is followed by one for
//    the rest;
//  - a request interrupted by a signal (EINTR) is made again for what is
//    left;
//  - any other error ends the transfer and is returned; nDone tells what
//    moved before it;
//  - a request that moves nothing met the end of the medium: a read ends
//    there without an error, short (nDone < nBytes; what a short read means
//    is the caller's to say), a write fails with ENOSPC (no room left).
// fnRequest(nAt, nAsk, nMoved) makes one request for nAsk bytes at nAt
// bytes into the buffer, sets nMoved and returns 0 or the system's code.

constexpr std::size_t NO_REQUEST_LIMIT = std::numeric_limits<std::size_t>::max();

namespace full_transfer {

template <class Request>
int Move(std::size_t nBytes, std::size_t& nDone, std::size_t nMaxRequest, int nEndOfMedium, Request&& fnRequest) {
  nDone = 0;
  while (nDone < nBytes) {
    std::size_t nMoved = 0;
    const int nError = fnRequest(nDone, std::min(nBytes - nDone, nMaxRequest), nMoved);
    nDone += nMoved;
    if (nError == EINTR) continue;
    if (nError != 0) return nError;
    if (nMoved == 0) return nEndOfMedium;
  }
  return 0;
}

}  // namespace full_transfer

template <class Request>
int ReadFully(std::size_t nBytes, std::size_t& nDone, Request&& fnRequest,
              std::size_t nMaxRequest = NO_REQUEST_LIMIT) {
  return full_transfer::Move(nBytes, nDone, nMaxRequest, 0, fnRequest);
}

template <class Request>
int WriteFully(std::size_t nBytes, std::size_t& nDone, Request&& fnRequest,
               std::size_t nMaxRequest = NO_REQUEST_LIMIT) {
  return full_transfer::Move(nBytes, nDone, nMaxRequest, ENOSPC, fnRequest);
}
