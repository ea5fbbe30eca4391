#pragma once
#include <map>
#include <string>

#include "device/DiskDetails.h"

// The properties udev keeps of a block device (ID_VENDOR, ID_MODEL, ID_BUS,
// ID_FS_LABEL, ...), by name, as `udevadm info --query=property` prints them.
using UdevPropertyMap = std::map<std::string, std::string>;

// Reads "NAME=value" lines; other lines are ignored.
UdevPropertyMap ParseUdevProperties(const std::string& strText);

// Vendor, model, serial and bus of a whole disk. The bus is udev's ID_BUS
// where it names one of usb, ata, nvme; otherwise it is taken from where the
// device sits (DEVPATH): under an MMC host "mmc", a virtual device "virtual".
DiskDetails DiskDetailsFromProperties(const UdevPropertyMap& properties);

// Label and file-system type of one volume (ID_FS_LABEL, ID_FS_TYPE).
VolumeLabel VolumeLabelFromProperties(const std::string& strName, const UdevPropertyMap& properties);
