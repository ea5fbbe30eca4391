#pragma once
#include "imagefile/ImageReader.h"

class CProgressHost;

// The sizing pass of a compressed image (gzip and bzip2 do not record their
// size) shown on pHost as a running caption over the compressed megabytes,
// with the reading cancel question: a Yes stops the pass. Without a host
// the pass runs unseen.
CImageReader::SizingProgress SizingShownOn(CProgressHost* pHost);
