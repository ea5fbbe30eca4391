/*
 * Gathers, for every block device udev enumerates, each disk's vendor, model and serial, and its
 * volumes' labels and file-system types, keyed by diskseq. ScanBlockDevices makes one pass and
 * records each whole disk's details and diskseq by kernel name. ListDiskDetails then chooses the
 * volumes, which are partitions and unpartitioned disks that have a medium. Labels come from
 * udev's database where it has ID_FS_TYPE; otherwise the device is probed directly within
 * PROBE_BUDGET, and a probe still running when the budget ends leaves its volume out. Disks
 * without a diskseq are dropped from the result.
 */
#include <libudev.h>

#include <algorithm>
#include <cstring>

#include "device/linux/LinuxSysfs.h"
#include "device/linux/LinuxUdev.h"
#include "device/linux/UdevProperties.h"

namespace {

// A stuck device must not hold up the list for long: its volumes are then
// shown without labels.
constexpr std::chrono::milliseconds PROBE_BUDGET{500};

// Strips trailing newlines and spaces, so a padded "ATA     \n" becomes "ATA"; a missing attribute
// gives an empty string.
std::string SysAttr(udev_device* pDevice, const char* pszName) {
  const char* pszValue = udev_device_get_sysattr_value(pDevice, pszName);
  std::string strValue = pszValue ? pszValue : "";
  while (!strValue.empty() && (strValue.back() == '\n' || strValue.back() == ' ')) strValue.pop_back();
  return strValue;
}

UdevPropertyMap PropertiesOf(udev_device* pDevice) {
  UdevPropertyMap properties;
  udev_list_entry* pEntry = nullptr;
  udev_list_entry_foreach(pEntry, udev_device_get_properties_list_entry(pDevice)) {
    const char* pszValue = udev_list_entry_get_value(pEntry);
    // A property with no value maps to an empty string.
    properties[udev_list_entry_get_name(pEntry)] = pszValue ? pszValue : "";
  }
  return properties;
}

void FillIfEmpty(std::string& strField, const std::string& strValue) {
  // The first value found wins: udev's own values stay, and the nearest parent device beats those
  // further up.
  if (strField.empty()) strField = strValue;
}

// Without udev's database, what the devices above the disk publish in
// sysfs: the SCSI device's vendor and model (USB readers and sticks, SATA
// disks), the card's name and serial (SD, MMC), the controller's model and
// serial (NVMe), the USB device's serial, the file behind a loop device.
void FillFromSysfs(udev_device* pDisk, DiskDetails& details) {
  const std::string strBacking = SysAttr(pDisk, "loop/backing_file");
  if (!strBacking.empty()) FillIfEmpty(details.strModel, "loop device of " + strBacking);
  // Walks from the disk upward to the root of the device tree.
  for (udev_device* pParent = udev_device_get_parent(pDisk); pParent; pParent = udev_device_get_parent(pParent)) {
    const char* pszSubsystem = udev_device_get_subsystem(pParent);
    const std::string strSubsystem = pszSubsystem ? pszSubsystem : "";
    if (strSubsystem == "scsi") {
      FillIfEmpty(details.strVendor, SysAttr(pParent, "vendor"));
      FillIfEmpty(details.strModel, SysAttr(pParent, "model"));
    } else if (strSubsystem == "mmc") {
      FillIfEmpty(details.strModel, SysAttr(pParent, "name"));
      FillIfEmpty(details.strSerial, SysAttr(pParent, "serial"));
    } else if (strSubsystem == "nvme") {
      FillIfEmpty(details.strModel, SysAttr(pParent, "model"));
      FillIfEmpty(details.strSerial, SysAttr(pParent, "serial"));
    } else if (strSubsystem == "usb") {
      FillIfEmpty(details.strSerial, SysAttr(pParent, "serial"));
    }
  }
}

struct BlockEntry {
  std::string strName;
  // For a partition whose parent cannot be found, this stays empty.
  std::string strDisk;  // the whole disk: itself, or the parent of a partition
  UdevPropertyMap properties;
  // Set from the size attribute: "0" (an empty card reader) means no medium, while a missing
  // attribute, which reads as "", counts as one.
  bool bHasMedium = false;
};

int DiskSeqOf(const UdevPropertyMap& properties) {
  const auto it = properties.find("DISKSEQ");
  if (it == properties.end()) return -1;
  try {
    // A value that is not a number, or is out of range, throws and gives -1; "12abc" gives 12.
    return std::stoi(it->second);
  } catch (const std::exception&) {
    return -1;
  }
}

std::vector<BlockEntry> ScanBlockDevices(udev* pUdev, std::map<std::string, DiskDetails>& disks,
                                         std::map<std::string, int>& diskSeqs) {
  std::vector<BlockEntry> entries;
  udev_enumerate* pEnumerate = udev_enumerate_new(pUdev);
  if (!pEnumerate) return entries;
  udev_enumerate_add_match_subsystem(pEnumerate, "block");
  udev_enumerate_scan_devices(pEnumerate);
  udev_list_entry* pEntry = nullptr;
  udev_list_entry_foreach(pEntry, udev_enumerate_get_list_entry(pEnumerate)) {
    udev_device* pDevice = udev_device_new_from_syspath(pUdev, udev_list_entry_get_name(pEntry));
    if (!pDevice) continue;
    BlockEntry entry;
    entry.strName = udev_device_get_sysname(pDevice);
    entry.properties = PropertiesOf(pDevice);
    entry.bHasMedium = SysAttr(pDevice, "size") != "0";
    const char* pszType = udev_device_get_devtype(pDevice);
    if (pszType && std::strcmp(pszType, "partition") == 0) {
      udev_device* pParent = udev_device_get_parent(pDevice);
      entry.strDisk = pParent ? udev_device_get_sysname(pParent) : "";
    } else {
      entry.strDisk = entry.strName;
      // Only whole disks enter disks and diskSeqs; a partition contributes just its entry.
      DiskDetails details = DiskDetailsFromProperties(entry.properties);
      FillFromSysfs(pDevice, details);
      disks[entry.strName] = details;
      diskSeqs[entry.strName] = DiskSeqOf(entry.properties);
    }
    // The names and values were copied into strings before the device is released.
    udev_device_unref(pDevice);
    entries.push_back(std::move(entry));
  }
  udev_enumerate_unref(pEnumerate);
  return entries;
}

}  // namespace

std::map<int, DiskDetails> ListDiskDetails(int nOnlyDisk) {
  udev* pUdev = udev_new();
  if (!pUdev) return {};
  std::map<std::string, DiskDetails> disks;
  std::map<std::string, int> diskSeqs;
  const std::vector<BlockEntry> entries = ScanBlockDevices(pUdev, disks, diskSeqs);
  udev_unref(pUdev);

  // The volumes of a disk: its partitions, or the disk itself when it has none.
  std::vector<const BlockEntry*> volumes;
  for (const BlockEntry& entry : entries) {
    // A disk is partitioned when any other entry names it as its disk.
    const bool bPartitioned = std::any_of(entries.begin(), entries.end(), [&](const BlockEntry& other) {
      return other.strDisk == entry.strName && other.strName != entry.strName;
    });
    // sdb with sdb1 and sdb2 yields the volumes sdb1 and sdb2; an unpartitioned loop3 with a
    // nonzero size yields loop3; names starting with "sr" never count.
    if (entry.bHasMedium && !bPartitioned && entry.strName.rfind("sr", 0) != 0) volumes.push_back(&entry);
  }
  std::vector<std::string> toProbe;
  for (const BlockEntry* pVolume : volumes) {
    // With nOnlyDisk set, only that disk's volumes are kept or probed, which keeps one disk's
    // description quick.
    if (nOnlyDisk >= 0 && diskSeqs[pVolume->strDisk] != nOnlyDisk) continue;
    // udev's database knows the file system when its daemon has seen the volume.
    if (pVolume->properties.count("ID_FS_TYPE"))
      disks[pVolume->strDisk].volumes.push_back(VolumeLabelFromProperties(pVolume->strName, pVolume->properties));
    else
      toProbe.push_back(pVolume->strName);
  }
  // Probes that have not finished within the budget are missing from the result, and results come
  // in the order they completed, so each one is matched back to its entry by name.
  for (VolumeLabel& volume : ProbeVolumes(toProbe, PROBE_BUDGET)) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const BlockEntry& entry) { return entry.strName == volume.strName; });
    if (it != entries.end()) disks[it->strDisk].volumes.push_back(std::move(volume));
  }

  std::map<int, DiskDetails> bySeq;
  for (auto& [strName, details] : disks) {
    // Volumes known to udev and probed volumes end up in one natural order, such as sdb1, sdb2,
    // sdb10.
    std::stable_sort(details.volumes.begin(), details.volumes.end(),
                     [](const VolumeLabel& a, const VolumeLabel& b) { return NaturalLess(a.strName, b.strName); });
    const int nSeq = diskSeqs[strName];
    // A disk whose DISKSEQ was missing or unreadable has -1 and is dropped.
    if (nSeq >= 0 && (nOnlyDisk < 0 || nSeq == nOnlyDisk)) bySeq[nSeq] = std::move(details);
  }
  return bySeq;
}
