/*
 * Maps a disk's media type, byte length and sector size to the first refusal that applies,
 * checking media before size.
 */
#include "device/DiskAcceptance.h"

#include "device/DeviceSeam.h"

DiskRefusal DiskRefusalOf(int nMediaType, std::uint64_t nBytes, std::uint32_t nBytesPerSector, int nAcceptMode) {
  if (nAcceptMode != 1 && nMediaType == FixedMedia) return DiskRefusal::Fixed;
  if (nAcceptMode != 1 && nMediaType != RemovableMedia) return DiskRefusal::UnknownMedia;
  // Dividing first keeps the count exact: 2 TiB in 512-byte sectors is 2^32 sectors and is
  // refused.
  if (nBytesPerSector != 0 && nBytes / nBytesPerSector > 0xFFFFFFFFULL) return DiskRefusal::TooManySectors;
  return DiskRefusal::None;
}
