#pragma once

class CIniFile;

// Non-zero: the window asks the system to power the drive off after a
// Restore or fill that completed ([Settings] EjectWhenDone=1). Written once
// at start-up.
extern int g_bEjectWhenDone;

// Start-up of both front ends, before any window or message: reads the two
// switches of the settings file (beside the executable, else in
// /etc/vodrak) into g_bIniMessages and the interface language.
void InitSettings();

// The same from a given settings file.
void InitSettingsFrom(const CIniFile& iniFile);
