/*
 * Holds each language's rows in a constant array and finds a text by scanning the chosen array for
 * the first row with a matching id.
 */
#include "app/Catalogue.h"

namespace {

constexpr CatalogueRow g_aEnglish[] = {
#include "res/messages/English.inc"
};

constexpr CatalogueRow g_aJapanese[] = {
#include "res/messages/Japanese.inc"
};

} // namespace

std::span<const CatalogueRow> CatalogueRows(UiLanguage eLanguage) {
  // Every other language gets English.
  if (eLanguage == UiLanguage::Japanese)
    return g_aJapanese;
  return g_aEnglish;
}

std::string_view CatalogueText(unsigned nId, UiLanguage eLanguage) {
  for (const CatalogueRow& row : CatalogueRows(eLanguage)) {
    if (row.nId == nId)
      return row.pszText;
  }
  return {};
}
