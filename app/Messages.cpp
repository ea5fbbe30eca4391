#include "app/Messages.h"

#include "app/Catalogue.h"
#include "app/MessageOverrides.h"
#include "app/ModulePath.h"
#include "app/UiLanguage.h"

int g_bIniMessages = 0;

namespace {

CMessageOverrides& SettingsFileMessages() {
  static CMessageOverrides overrides(MakeModulePath("Vodrak.ini"));
  return overrides;
}

} // namespace

std::string LoadMessage(unsigned nId, const char* pszKey) {
  const std::string_view text = CatalogueText(nId, GetUiLanguage());
  if (g_bIniMessages == 0 || pszKey == nullptr)
    return std::string(text);
  return SettingsFileMessages().Lookup(pszKey, text);
}
