#pragma once
#include <string>
#include <vector>

#include "device/DeviceSeam.h"

// Where a block map beside an image may be, in the order they are tried:
// the image's name with ".bmap" added, then with each of its extensions
// stripped in turn (card.img.xz: card.img.xz.bmap, card.img.bmap,
// card.bmap). The map stays in the image's folder; a name's leading dot
// (a hidden file) is no extension.
std::vector<std::string> BlockMapCandidates(const std::string& strImagePath);

// The first of the candidates that is a regular file (links followed);
// empty when there is none.
std::string FindBlockMapBeside(const std::string& strImagePath, DeviceSeam& seam = GetDeviceSeam());
