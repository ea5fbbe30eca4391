#include "app/Messages.h"

#include "app/Catalogue.h"
#include "app/MessageOverrides.h"
#include "app/ModulePath.h"
#include "app/SettingsLocation.h"
#include "app/UiLanguage.h"

int g_bIniMessages = 0;

namespace {

// One parsed copy for each place the settings file can be, so that the file
// in effect may appear or vanish beside the executable while the program runs.
CMessageOverrides& SettingsFileMessages() {
  static const std::string strBeside = MakeModulePath("Vodrak.ini");
  static CMessageOverrides beside(strBeside);
  static CMessageOverrides installed(std::string(kSystemSettingsDirectory) + "/Vodrak.ini");
  return SettingsFileIsThere(strBeside) ? beside : installed;
}

} // namespace

std::string LoadMessage(unsigned nId, const char* pszKey) {
  const std::string_view text = CatalogueText(nId, GetUiLanguage());
  if (g_bIniMessages == 0 || pszKey == nullptr)
    return std::string(text);
  return SettingsFileMessages().Lookup(pszKey, text);
}
