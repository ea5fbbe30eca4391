/*
 * Keeps the process-wide interface language in a relaxed atomic, and derives a starting choice
 * from the locale variables.
 */
#include "app/UiLanguage.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<UiLanguage> g_eUiLanguage{UiLanguage::English};
}

UiLanguage GetUiLanguage() { return g_eUiLanguage.load(std::memory_order_relaxed); }

void SetUiLanguage(UiLanguage eLanguage) { g_eUiLanguage.store(eLanguage, std::memory_order_relaxed); }

bool IsJapaneseLocaleName(const char* pszLocale) {
  if (pszLocale == nullptr || std::strncmp(pszLocale, "ja", 2) != 0)
    return false;
  const char chNext = pszLocale[2];
  // The character after "ja" must end the language part, so "ja_JP.UTF-8" matches and "jam" does
  // not.
  return chNext == '\0' || chNext == '_' || chNext == '.' || chNext == '@';
}

UiLanguage LanguageFromEnvironment() {
  for (const char* pszName : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* pszValue = std::getenv(pszName);
    // A set variable decides even when it is not Japanese: LC_ALL=C with LANG=ja_JP gives English.
    if (pszValue == nullptr || *pszValue == '\0')
      continue;
    return IsJapaneseLocaleName(pszValue) ? UiLanguage::Japanese : UiLanguage::English;
  }
  return UiLanguage::English;
}
