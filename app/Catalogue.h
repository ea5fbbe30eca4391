#pragma once
#include <span>
#include <string_view>

#include "app/UiLanguage.h"

// One message of the program's string table in one language.
struct CatalogueRow {
  unsigned nId;
  const char* pszKey;
  const char* pszText;
};

// Every row of the string table in eLanguage, in id order; two keys may share
// one id and then carry the same text.
std::span<const CatalogueRow> CatalogueRows(UiLanguage eLanguage);

// The text of string-table entry nId in eLanguage; empty when there is none.
std::string_view CatalogueText(unsigned nId, UiLanguage eLanguage);
