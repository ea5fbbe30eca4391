/*
 * Formats in two vsnprintf passes: one measures the length on a copy of the arguments, and one
 * writes into a string of that size.
 */
#include "app/FormatText.h"

#include <cstdarg>
#include <cstdio>

std::string FormatText(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  va_list copy;
  va_copy(copy, args);
  const int nLength = std::vsnprintf(nullptr, 0, pszFormat, copy);
  va_end(copy);
  std::string str(nLength > 0 ? static_cast<std::size_t>(nLength) : 0, '\0');
  // The +1 lets the terminating NUL land on the string's own terminator slot.
  if (nLength > 0) std::vsnprintf(str.data(), str.size() + 1, pszFormat, args);
  va_end(args);
  return str;
}
