#pragma once
#include <cstdint>
#include <string>

class CBlockMap;

// What a run that keeps to a block map says of it, in the interface
// language: the map and how much of the image it maps
// ("block map card.img.bmap: 1.1 GB of 4.0 GB mapped"), named as strShown.
std::string BlockMapUseText(const std::string& strShown, const CBlockMap& map);
// The same for a map of nMappedBytes of nTotalBytes (one a Backup wrote).
std::string BlockMapUseText(const std::string& strShown, std::uint64_t nMappedBytes, std::uint64_t nTotalBytes);

// Why the map at strShown is refused, naming it.
std::string BlockMapRefusalText(const std::string& strShown, const std::string& strReason);

// That only the mapped ranges are written (bRestore) or compared, the rest of
// the disk left as it is, and what the digest is then of.
std::string BlockMapScopeText(bool bRestore);
