/*
 * Loads the start-up switches from one settings file into globals and sets the interface language.
 */
#include "app/Settings.h"

#include "app/IniFile.h"
#include "app/Messages.h"
#include "app/UiLanguage.h"

int g_bBlockMapsBeside = 1;
int g_bBackupBlockMap = 0;
int g_bBackupUsedOnly = 0;
int g_bEjectWhenDone = 0;

void InitSettings() { InitSettingsFrom(CIniFile("Vodrak.ini", true)); }

void InitSettingsFrom(const CIniFile& iniFile) {
  g_bIniMessages = iniFile.GetInt("Message", "Language", 0);
  g_bBlockMapsBeside = iniFile.GetInt("BlockMap", "Beside", 1) != 0 ? 1 : 0;
  g_bBackupUsedOnly = iniFile.GetInt("Backup", "UsedBlocksOnly", 0) != 0 ? 1 : 0;
  // UsedBlocksOnly forces the block map on, whatever BlockMap says.
  g_bBackupBlockMap = g_bBackupUsedOnly || iniFile.GetInt("Backup", "BlockMap", 0) != 0 ? 1 : 0;
  // Kept as read, like g_bIniMessages, not reduced to 0 or 1.
  g_bEjectWhenDone = iniFile.GetInt("Settings", "EjectWhenDone", 0);
  // A non-zero ENGLISH forces English; otherwise the environment picks.
  if (iniFile.GetInt("Message", "ENGLISH", 0) != 0)
    SetUiLanguage(UiLanguage::English);
  else
    SetUiLanguage(LanguageFromEnvironment());
}
