#pragma once
#include <cstdint>
#include <string>

// "sectors A-B" for the nBytes at nFirstByte of a disk with sectors of nBps
// bytes, as the notes of the usage readers name a place on the disk.
inline std::string SectorsText(std::uint64_t nFirstByte, std::uint64_t nBytes, std::uint32_t nBps) {
  const std::uint64_t nFirst = nFirstByte / nBps;
  const std::uint64_t nLast = nBytes == 0 ? nFirst : (nFirstByte + nBytes - 1) / nBps;
  return "sectors " + std::to_string(nFirst) + "-" + std::to_string(nLast);
}
