#pragma once

class CIniFile;

// Start-up of both front ends, before any window or message: reads the two
// switches of the settings file (beside the executable, else in
// /etc/vodrak) into g_bIniMessages and the interface language.
void InitSettings();

// The same from a given settings file.
void InitSettingsFrom(const CIniFile& iniFile);
