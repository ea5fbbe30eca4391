#pragma once

#include "imagefile/usage/VolumeRead.h"
#include "imagefile/usage/VolumeUsage.h"

// The bytes an ext2/3/4 volume uses: every block its block bitmaps mark
// (libext2fs reads them, and marks the metadata of groups whose bitmaps were
// never written), the boot block before the first data block, and what lies
// beyond the file system's last block. libext2fs reads through volume
// alone: no second open of the disk, nothing written. A file system that
// libext2fs refuses (a damaged superblock or group descriptors, a bitmap
// whose checksum fails, a feature it does not know), one not cleanly
// unmounted or whose journal still needs replaying (its bitmaps may be
// behind), one marked as having errors, or one that does not fit its volume
// makes the volume damaged. 0, or the error code of a failed read.
int ReadExtUsage(const CVolumeRead& volume, CVolumeUsage& usage);
