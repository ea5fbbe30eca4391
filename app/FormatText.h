#pragma once
#include <string>

// printf-style formatting into a string that grows to fit: captions, labels
// and questions carry texts from the settings file of any length.
std::string FormatText(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
