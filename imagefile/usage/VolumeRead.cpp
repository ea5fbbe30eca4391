/*
 * Forwards a volume-relative read to the disk only after checking it stays inside the volume.
 */
#include "imagefile/usage/VolumeRead.h"

#include <cerrno>

int CVolumeRead::Read(std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes) const {
  if (!Holds(nOffset, nBytes)) return ERANGE;
  if (nBytes == 0) return 0;
  return m_read(m_nFirstByte + nOffset, pData, nBytes);
}
