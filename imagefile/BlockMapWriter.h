#pragma once
#include <string>

#include "device/DeviceSeam.h"
#include "imagefile/BlockMap.h"

// Block maps that Backup writes beside its images, in bmaptool's format 2.0
// with SHA-256 checksums, so that bmaptool and this program alike write
// (or compare) only the blocks that hold data.
//
//   CBlockMap map = CBlockMap::Covering(nImageBytes, 4096, spans);
//   ... map.SetDigest(i, sha256 of range i) for every range ...
//   if (const int nError = WriteBlockMap(map, strImage + ".bmap"); nError != 0) ... the system's code

// The text of map, sealed with its own checksum (BmapFileChecksum: the
// SHA-256 of the text in which that value stands as 64 ASCII zeros). A range
// without a checksum is written without one.
std::string BlockMapText(const CBlockMap& map);

// Writes the text of map to strPath through seam in one step: the text goes
// to a file beside it (strPath with ".new" added), is forced to storage and
// then takes strPath's name, so a map at strPath is always whole, old or
// new. 0, or the system's code of the first failure, after which the new
// file is removed and an old map at strPath is left as it was.
int WriteBlockMap(const CBlockMap& map, const std::string& strPath, DeviceSeam& seam = GetDeviceSeam());
