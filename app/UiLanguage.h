#pragma once

// The language of every message and dialog of the program, chosen once at
// start-up.
enum class UiLanguage { English, Japanese };

UiLanguage GetUiLanguage();
void SetUiLanguage(UiLanguage eLanguage);

// True when a locale name such as "ja_JP.UTF-8", "ja" or "ja@euro" names the
// Japanese language.
bool IsJapaneseLocaleName(const char* pszLocale);

// The user's language from the environment: the first of LC_ALL, LC_MESSAGES
// and LANG that is set and not empty decides; Japanese when it names ja.
UiLanguage LanguageFromEnvironment();
