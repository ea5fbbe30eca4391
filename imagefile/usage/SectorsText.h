#pragma once
#include <cstdint>
#include <string>

#include "app/FillText.h"
#include "app/Messages.h"

// How the notes of the usage readers name places on the disk, in the
// interface language.

// "sectors A-B": sectors nFirst to nLast.
inline std::string SectorsFromTo(std::uint64_t nFirst, std::uint64_t nLast) {
  return FillText(LoadMessage(256, "USAGE_SECTORS"), {std::to_string(nFirst), std::to_string(nLast)});
}

// "sectors A-B" for the nBytes at nFirstByte of a disk with sectors of nBps
// bytes.
inline std::string SectorsText(std::uint64_t nFirstByte, std::uint64_t nBytes, std::uint32_t nBps) {
  const std::uint64_t nFirst = nFirstByte / nBps;
  return SectorsFromTo(nFirst, nBytes == 0 ? nFirst : (nFirstByte + nBytes - 1) / nBps);
}

// "partition N".
inline std::string PartitionText(int nNumber) {
  return FillText(LoadMessage(255, "USAGE_PARTITION"), {std::to_string(nNumber)});
}

// "NAME: WHY; mapped whole": a part of the disk whose every sector is
// mapped, and why.
inline std::string MappedWholeText(const std::string& strName, const std::string& strWhy) {
  return FillText(LoadMessage(252, "USAGE_MAPPED_WHOLE"), {strName, strWhy});
}
