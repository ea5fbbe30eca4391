#pragma once
#include <string>
#include <vector>

// What tells one disk from another beyond its size: who made it, how it is
// attached, and the names and file systems of its volumes.

struct VolumeLabel {
  std::string strName;    // kernel name of the volume: "sdb1"
  std::string strLabel;   // file-system label; empty when it has none or it is unknown
  std::string strFsType;  // "vfat", "ext4"; empty when unknown
};

struct DiskDetails {
  std::string strVendor;  // "Generic"
  std::string strModel;   // "SD/MMC"
  std::string strSerial;
  std::string strBus;     // "usb", "mmc", "ata", "nvme", "virtual"; empty when unknown
  std::vector<VolumeLabel> volumes;  // in natural order of their names
};

// "Generic SD/MMC": vendor and model, as far as they are known.
std::string ModelText(const DiskDetails& details);
// "boot, rootfs": the labels of the volumes that have one.
std::string VolumeLabelsText(const DiskDetails& details);
// "Generic SD/MMC, usb, serial 0123, volumes boot (vfat), rootfs (ext4)":
// every fact known, for a tooltip; empty when nothing is known.
std::string DetailsText(const DiskDetails& details);
