// Feeds each input, as the settings file Vodrak.ini, to everything that
// reads it (app/IniFile, app/IniParser, app/Settings,
// app/MessageOverrides): the start-up switches of [Message], the help file's
// name in [HELP], and message texts looked up in [Message].
#include <cstddef>
#include <cstdint>

#include "app/IniFile.h"
#include "app/MessageOverrides.h"
#include "app/Settings.h"
#include "tests/fuzz/FuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nBytes) {
  static CFuzzInputFile file;
  const std::string& strPath = file.Hold(pData, nBytes);
  const CIniFile iniFile(strPath, false);
  InitSettingsFrom(iniFile);
  iniFile.GetString("HELP", "file", "");
  // Trusted at once: every input is read afresh.
  CMessageOverrides messages(strPath, 0);
  messages.Lookup("START_INFO", "Start?");
  messages.Lookup("disk", "");
  return 0;
}
