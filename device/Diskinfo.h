#pragma once
#include <cstdint>
#include <string>

#include "device/DiskDetails.h"

// One entry of the disk list: one volume of a usable disk.
class CDiskinfo {
public:
  virtual ~CDiskinfo() = default;

  std::string m_strLabel;
  int m_nDiskNumber = 0;
  std::uint32_t m_nSectorCount = 0;
  std::uint32_t m_nBytesPerSector = 0;
  std::uint64_t m_nDiskSize = 0;
  std::string m_strDrive;  // volume name the entry was found under
  DiskDetails m_details;   // of the disk that holds the volume
};
