#pragma once
#include <cstdint>

#include "imagefile/usage/VolumeRead.h"
#include "imagefile/usage/VolumeUsage.h"

// Whether the 512 bytes at pBoot look like the boot sector of a FAT12, 16
// or 32 volume (a jump, then numbers a BIOS parameter block can hold). A
// disk whose first sector is one is a volume without a partition table.
bool IsFatBootSector(const std::uint8_t* pBoot);

// The bytes a FAT12/16/32 volume uses: reserved sectors, the FATs, the root
// directory of FAT12/16, and every cluster a FAT marks as in use (bad
// clusters hold nothing). Every copy of the FAT is read and a cluster any
// of them uses is in use. A boot sector whose numbers do not agree, a FAT
// entry that points outside the volume, or a file system that does not fit
// its volume makes the volume damaged. 0, or the error code of a failed
// read.
int ReadFatUsage(const CVolumeRead& volume, CVolumeUsage& usage);
