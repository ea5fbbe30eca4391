#include "imaging/engines/BlockMapNotes.h"

#include "app/FillText.h"
#include "app/FormatText.h"
#include "app/Messages.h"
#include "imagefile/BlockMap.h"

namespace {

// A size in decimal units, GB from 1 GB on and MB below it, as the desktop's
// disk utilities give the sizes of cards.
std::string SizeText(std::uint64_t nBytes) {
  const bool bGigabytes = nBytes >= 1000000000;
  return FormatText("%.1f %s", static_cast<double>(nBytes) / (bGigabytes ? 1e9 : 1e6), bGigabytes ? "GB" : "MB");
}

}  // namespace

std::string BlockMapUseText(const std::string& strShown, const CBlockMap& map) {
  return BlockMapUseText(strShown, map.MappedBytes(), map.ImageSize());
}

std::string BlockMapUseText(const std::string& strShown, std::uint64_t nMappedBytes, std::uint64_t nTotalBytes) {
  return FillText(LoadMessage(179, "BLOCKMAP_MAPPED"), {strShown, SizeText(nMappedBytes), SizeText(nTotalBytes)});
}

std::string BlockMapScopeText(bool bRestore) {
  return bRestore ? LoadMessage(180, "BLOCKMAP_WRITES_MAPPED") : LoadMessage(181, "BLOCKMAP_COMPARES_MAPPED");
}

std::string BlockMapRefusalText(const std::string& strShown, const std::string& strReason) {
  return FillText(LoadMessage(187, "BLOCKMAP_NAMED"), {strShown, strReason});
}
