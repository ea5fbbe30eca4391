#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "device/DeviceSeam.h"
#include "imaging/run/RunOutcome.h"

// A Verify found a difference: where it lies (the sector, and the volume
// when the disk is divided into volumes), and whether the disk gives the
// same bytes when the chunk that holds it is read twice more from the medium
// (the cache dropped before each read). The same wrong bytes each time mean
// the disk holds other data than the image; other bytes on each read mean
// the reader, cable, hub or port between the program and the disk is
// unreliable. Fills those fields of outcome, whose nFirstDifference is set.
void ExamineDifference(DeviceSeam& seam, OsHandle hDisk, int nDiskNumber, std::uint64_t nBytesPerSector,
                       std::uint64_t nChunkOffset, const std::vector<std::uint8_t>& firstRead, RunOutcome& outcome);

// The volume of disk nDiskNumber that holds byte nByte; empty when none
// does. bPartitioned tells whether the disk has volumes apart from itself.
std::string VolumeHoldingByte(DeviceSeam& seam, int nDiskNumber, std::uint64_t nByte, bool& bPartitioned);
