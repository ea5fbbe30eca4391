#include "cli/StatusLine.h"

#include <cstdio>

#include "cli/Terminal.h"

namespace {

bool g_bLineOpen = false;

// Decodes the UTF-8 sequence at str[i]; advances i. Bytes that are no valid
// sequence count as one narrow character each.
char32_t NextCodePoint(const std::string& str, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(str[i]);
  const int nLength = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 1;
  if (i + nLength > str.size()) {
    ++i;
    return b0;
  }
  char32_t c = nLength == 1 ? b0 : (b0 & (0x7F >> nLength));
  for (int k = 1; k < nLength; ++k) c = (c << 6) | (static_cast<unsigned char>(str[i + k]) & 0x3F);
  i += nLength;
  return c;
}

bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

std::string Printable(std::string str) {
  for (char& ch : str)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = ' ';  // a text must not move the cursor
  return str;
}

}  // namespace

std::string FitToColumns(const std::string& strText, int nColumns) {
  int nUsed = 0;
  std::size_t i = 0;
  while (i < strText.size()) {
    std::size_t j = i;
    const int nWidth = IsWide(NextCodePoint(strText, j)) ? 2 : 1;
    if (nUsed + nWidth > nColumns) break;
    nUsed += nWidth;
    i = j;
  }
  return strText.substr(0, i);
}

void StatusPaint(const std::string& strText) {
  // One column stays free: a character in the last column would make some
  // terminals wrap, and \r would then return to the wrong line.
  std::string strLine = "\r";
  strLine += FitToColumns(Printable(strText), TerminalColumns() - 1);
  strLine += "\x1b[K";
  std::fputs(strLine.c_str(), stderr);
  std::fflush(stderr);
  g_bLineOpen = true;
}

void StatusBreak() {
  if (!g_bLineOpen) return;
  std::fputs("\n", stderr);
  std::fflush(stderr);
  g_bLineOpen = false;
}

void StatusFinish(const std::string& strText) {
  std::string strLine = "\r\x1b[K";
  strLine += Printable(strText);
  strLine += "\n";
  std::fputs(strLine.c_str(), stderr);
  std::fflush(stderr);
  g_bLineOpen = false;
}
