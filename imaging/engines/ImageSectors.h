#pragma once
#include <cstdint>

// The sectors of nBps bytes an image of nImageBytes fills on a disk: a
// partial last sector counts as a whole one. A Restore writes it with zeros
// after the image's bytes, so that every byte of the image reaches the disk
// and a Verify of the same image then matches. Counted at full width, so
// images of 2^32 sectors and more work.
inline std::uint64_t ImageSectors(std::uint64_t nImageBytes, std::uint64_t nBps) {
  return (nImageBytes + nBps - 1) / nBps;
}
