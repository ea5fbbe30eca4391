#pragma once
#include <string>

// Non-zero: message texts come from the settings file's [Message] section
// where it has the message's key. Written once at start-up.
extern int g_bIniMessages;

// The current text of one message of the catalogue, in the interface language,
// replaced by the settings file's value for pszKey while g_bIniMessages is on.
std::string LoadMessage(unsigned nId, const char* pszKey);
