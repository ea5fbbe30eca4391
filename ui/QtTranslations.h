#pragma once
#include "app/UiLanguage.h"

// Qt's own texts (the buttons of message boxes, the file dialog) and its
// locale follow the program's interface language: Japanese from Qt's
// translations when the interface is Japanese, English when it is English,
// whatever the system locale says. False when the Japanese translation is
// not installed; Qt's texts then stay English.
bool InstallQtTranslations(UiLanguage eLanguage);
