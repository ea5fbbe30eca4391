#include "app/PrintableText.h"

#include <cstddef>
#include <cstdint>

namespace {

void AppendHex(std::string& strOut, unsigned char ch) {
  static const char HEX[] = "0123456789ABCDEF";
  strOut += "\\x";
  strOut += HEX[ch >> 4];
  strOut += HEX[ch & 0x0F];
}

// The escape of a C0 control character or DEL.
void AppendControl(std::string& strOut, unsigned char ch) {
  switch (ch) {
    case '\a': strOut += "\\a"; return;
    case '\b': strOut += "\\b"; return;
    case '\t': strOut += "\\t"; return;
    case '\n': strOut += "\\n"; return;
    case '\v': strOut += "\\v"; return;
    case '\f': strOut += "\\f"; return;
    case '\r': strOut += "\\r"; return;
    case 0x1B: strOut += "\\e"; return;
    default: AppendHex(strOut, ch); return;
  }
}

// The length of the valid UTF-8 sequence of two to four bytes that starts
// at nAt, and its code point; 0 when none starts there. The ranges of the
// second byte keep out overlong forms, surrogates and codes beyond U+10FFFF.
std::size_t Utf8Sequence(const std::string& strText, std::size_t nAt, std::uint32_t& nCode) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(strText[nAt + i]); };
  const unsigned char nLead = byte(0);
  std::size_t nLength = 0;
  unsigned char nLow = 0x80;
  unsigned char nHigh = 0xBF;
  if (nLead >= 0xC2 && nLead <= 0xDF) {
    nLength = 2;
    nCode = nLead & 0x1F;
  } else if (nLead >= 0xE0 && nLead <= 0xEF) {
    nLength = 3;
    nCode = nLead & 0x0F;
    if (nLead == 0xE0) nLow = 0xA0;
    if (nLead == 0xED) nHigh = 0x9F;
  } else if (nLead >= 0xF0 && nLead <= 0xF4) {
    nLength = 4;
    nCode = nLead & 0x07;
    if (nLead == 0xF0) nLow = 0x90;
    if (nLead == 0xF4) nHigh = 0x8F;
  } else {
    return 0;
  }
  if (strText.size() - nAt < nLength) return 0;
  for (std::size_t i = 1; i < nLength; ++i) {
    const unsigned char ch = byte(i);
    if (ch < (i == 1 ? nLow : 0x80) || ch > (i == 1 ? nHigh : 0xBF)) return 0;
    nCode = (nCode << 6) | (ch & 0x3F);
  }
  return nLength;
}

// C1 controls act like escape sequences on some terminals; the explicit
// direction controls make a bidirectional terminal show the rest of the
// line in another order.
bool IsHiddenControl(std::uint32_t nCode) {
  return (nCode >= 0x80 && nCode <= 0x9F) || (nCode >= 0x202A && nCode <= 0x202E) ||
         (nCode >= 0x2066 && nCode <= 0x2069);
}

// Appends what starts at nAt with a byte of 0x80 or above: a valid UTF-8
// character as it is (or its bytes escaped, for a hidden control), else
// the one byte escaped, the next being looked at afresh. Returns the number
// of bytes taken.
std::size_t AppendNonAscii(std::string& strOut, const std::string& strText, std::size_t nAt) {
  std::uint32_t nCode = 0;
  const std::size_t nLength = Utf8Sequence(strText, nAt, nCode);
  if (nLength == 0) {
    AppendHex(strOut, static_cast<unsigned char>(strText[nAt]));
    return 1;
  }
  for (std::size_t i = nAt; i < nAt + nLength; ++i) {
    if (IsHiddenControl(nCode))
      AppendHex(strOut, static_cast<unsigned char>(strText[i]));
    else
      strOut += strText[i];
  }
  return nLength;
}

std::string Printable(const std::string& strText, bool bKeepLineBreaks) {
  std::string strOut;
  strOut.reserve(strText.size());
  for (std::size_t i = 0; i < strText.size();) {
    const unsigned char ch = static_cast<unsigned char>(strText[i]);
    if (ch >= 0x80) {
      i += AppendNonAscii(strOut, strText, i);
      continue;
    }
    if (ch == '\\')
      strOut += "\\\\";
    else if ((ch < 0x20 && !(ch == '\n' && bKeepLineBreaks)) || ch == 0x7F)
      AppendControl(strOut, ch);
    else
      strOut += static_cast<char>(ch);
    ++i;
  }
  return strOut;
}

}  // namespace

std::string PrintableText(const std::string& strText) { return Printable(strText, false); }

std::string PrintableLines(const std::string& strText) { return Printable(strText, true); }
