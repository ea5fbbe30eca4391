/*
 * Builds the progress captions for running, stopped, finished and outcome states, each a text
 * followed by a megabyte figure, formatted through a helper that sizes its output first.
 */
#include "imaging/Caption.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Texts from the settings file may be long; the caption grows to fit them.
std::string Format(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  va_list copy;
  // vsnprintf uses up a va_list, so the length is measured on a copy and args stays fresh for the
  // real write.
  va_copy(copy, args);
  const int nLength = std::vsnprintf(nullptr, 0, pszFormat, copy);
  va_end(copy);
  std::string str(nLength > 0 ? std::size_t(nLength) : 0, '\0');
  // size()+1 lets vsnprintf put its terminator in the string's own trailing slot; a format error
  // (negative length) gives an empty string.
  if (nLength > 0) std::vsnprintf(str.data(), str.size() + 1, pszFormat, args);
  va_end(args);
  return str;
}

}  // namespace

// Binary megabytes: 1572864 bytes give 1.5.
double Megabytes(std::uint64_t nBytes) { return static_cast<double>(nBytes) * (1.0 / 1048576.0); }

std::string RunningCaption(const std::string& strWord, double dDone, double dTotal) {
  return Format("%s (%.1fMB/%.1fMB) ESC:Cancel", strWord.c_str(), dDone, dTotal);
}

std::string StoppedCaption(const std::string& strText, double dDone) {
  return Format("%s(%.1fMB)", strText.c_str(), dDone);
}

std::string DoneCaption(const std::string& strText, double dTotal) {
  return Format("%s%4.1fMByte", strText.c_str(), dTotal);
}

std::string OutcomeCaption(const std::string& strText, double dMegabytes) {
  return Format("%s %4.1fMByte", strText.c_str(), dMegabytes);
}
