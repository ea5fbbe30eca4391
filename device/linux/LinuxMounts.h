#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "device/DeviceSeam.h"

// Mount points of this process's mount namespace, from /proc/self/mountinfo.
// Only the Linux back end uses these.

// Mount points that show the block device dev, in the order they were
// mounted (a mount on top of another comes after it).
std::vector<std::string> MountPointsOfDevice(dev_t dev);

// The block device a file system was mounted from, for a file system whose
// files carry the device number fileSystem (btrfs gives its files numbers
// of its own); 0 when it has none (tmpfs, a network share).
dev_t SourceDeviceOfFileSystem(dev_t fileSystem);

// Unmounts every mount point of dev, innermost first, adding each one that
// went to unmounted. 0 when nothing of dev is mounted any more, else the
// error of the refused unmount.
int UnmountDevice(dev_t dev, std::vector<UnmountedVolume>& unmounted);
