#pragma once
#include <cstddef>
#include <cstdint>

#include "imagefile/usage/DiskUsage.h"

// The reads of one volume of a disk: offsets from the volume's first byte,
// never beyond its last. A read that would leave the volume is refused with
// ERANGE before the disk is asked, so that a file system whose numbers point
// past its volume can never read a neighbour's bytes; a read the disk fails
// gives the disk's error code.
class CVolumeRead {
public:
  CVolumeRead(const DiskReadFn& read, std::uint64_t nFirstByte, std::uint64_t nBytes)
      : m_read(read), m_nFirstByte(nFirstByte), m_nBytes(nBytes) {}

  std::uint64_t Bytes() const { return m_nBytes; }
  // 0, ERANGE for a read outside the volume, or the disk's error code.
  int Read(std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes) const;
  // Whether nBytes at nOffset lie within the volume.
  bool Holds(std::uint64_t nOffset, std::uint64_t nBytes) const {
    return nOffset <= m_nBytes && nBytes <= m_nBytes - nOffset;
  }

private:
  const DiskReadFn& m_read;
  std::uint64_t m_nFirstByte;
  std::uint64_t m_nBytes;
};
