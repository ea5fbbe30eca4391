#pragma once

class CIniFile;

// Whether the window's Restore and Verify keep to a block map found beside
// the image (section [BlockMap], key Beside; on unless 0).
extern int g_bBlockMapsBeside;

// The window's Backup writes a block map of the blocks the disk's file
// systems use beside the image ([Backup] BlockMap=1), and with
// g_bBackupUsedOnly ([Backup] UsedBlocksOnly=1, which implies the map)
// reads and stores only those blocks. Written once at start-up.
extern int g_bBackupBlockMap;
extern int g_bBackupUsedOnly;

// Non-zero: the window asks the system to power the drive off after a
// Restore or fill that completed ([Settings] EjectWhenDone=1). Written once
// at start-up.
extern int g_bEjectWhenDone;

// Start-up of both front ends, before any window or message: reads the
// switches of the settings file (beside the executable, else in
// /etc/vodrak) into g_bIniMessages, the interface language,
// g_bBlockMapsBeside, g_bBackupBlockMap, g_bBackupUsedOnly and
// g_bEjectWhenDone.
void InitSettings();

// The same from a given settings file.
void InitSettingsFrom(const CIniFile& iniFile);
