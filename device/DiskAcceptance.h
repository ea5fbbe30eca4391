#pragma once
#include <cstdint>

// Whether a disk may be used, from its media type and size: what Open
// decides from the opened device, and what it and the disk list decide
// beforehand from the facts the system publishes without opening it.
enum class DiskRefusal {
  None,
  Fixed,           // a fixed disk while only removable media are accepted
  UnknownMedia,    // neither removable nor fixed while only removable media are accepted
  TooManySectors,  // 2^32 sectors or more: the sector count is 32 bits wide
};

// nAcceptMode 1 accepts any media type, any other value removable media
// only. A sector size of 0 (unknown) leaves the size unjudged.
DiskRefusal DiskRefusalOf(int nMediaType, std::uint64_t nBytes, std::uint32_t nBytesPerSector, int nAcceptMode);
