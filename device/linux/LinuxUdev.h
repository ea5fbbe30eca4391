#pragma once
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/DiskDetails.h"
#include "device/DiskWatcher.h"

// What libudev and libblkid tell of the block devices of the running system.
// Only the Linux back end uses this.

// Details of every whole disk, by its diskseq. Where udev's database has no
// entry (no udev daemon runs, as in containers), vendor, model, serial and
// bus come from the devices sysfs shows above the disk, and the labels of
// the volumes from probing them (ProbeVolumes). With nOnlyDisk 0 or more,
// only that disk is described and only its volumes are probed.
std::map<int, DiskDetails> ListDiskDetails(int nOnlyDisk = -1);

// Label and file-system type of each named volume, read by libblkid from
// /dev/NAME opened read-only. A volume that cannot be opened (no rights) is
// left without; so is one whose device does not answer within nBudget,
// without holding up the others or the end of the program.
std::vector<VolumeLabel> ProbeVolumes(const std::vector<std::string>& names, std::chrono::milliseconds nBudget);

// A watcher on udev's events when a udev daemon runs, otherwise on the
// kernel's own; null when neither can be had.
std::unique_ptr<DiskWatcher> WatchBlockDevices();
