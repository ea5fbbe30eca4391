#pragma once
#include <cstdint>

#include "imagefile/usage/VolumeRead.h"
#include "imagefile/usage/VolumeUsage.h"

// Whether the 512 bytes at pBoot are the start of an exFAT boot sector (its
// jump and file system name). A disk whose first sector is one is a volume
// without a partition table.
bool IsExfatBootSector(const std::uint8_t* pBoot);

// The bytes an exFAT volume uses: the boot regions and the FATs (all that
// lies before the cluster heap), and every cluster its allocation bitmap
// marks as in use; the bitmap is found in the root directory. The files of
// exFAT may keep no chain in the FAT, so the FAT alone would not do. A boot
// region whose checksum or numbers do not agree, a chain that leaves the
// heap, a bitmap that is missing, too short or leaves its own clusters free,
// a volume marked dirty (not cleanly unmounted: its bitmap may be behind its
// files), or a file system that does not fit its volume makes the volume
// damaged.
// 0, or the error code of a failed read.
int ReadExfatUsage(const CVolumeRead& volume, CVolumeUsage& usage);
