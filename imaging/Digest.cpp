/*
 * Keeps two separate MD5 streams, main and check. Each has calls to begin it, add data to it and
 * finish it into 32 hex characters, with the raw 16 bytes kept in a global.
 */
#include "imaging/Md5.h"

Md5Context g_md5Main;
unsigned char g_md5MainDigest[16];
Md5Context g_md5Check;
unsigned char g_md5CheckDigest[16];

namespace {

// Each byte becomes two hex digits, high nibble first, so 16 bytes fill 32 characters plus the
// terminator. For example, 0xA5 gives the digit for 10, then the digit for 5.
void FinishAsText(Md5Context& context, unsigned char digest[16], char szText[33]) {
  Md5Finish(digest, context);
  for (int i = 0; i < 16; ++i) {
    szText[2 * i] = HexDigit(digest[i] >> 4);
    szText[2 * i + 1] = HexDigit(digest[i] & 15);
  }
  szText[32] = '\0';
}

}  // namespace

void DigestBegin() { Md5Begin(g_md5Main); }
void DigestAdd(const void* pData, std::uint32_t nLength) { Md5Add(g_md5Main, pData, nLength); }
void DigestEnd(char szText[33]) { FinishAsText(g_md5Main, g_md5MainDigest, szText); }

void CheckDigestBegin() { Md5Begin(g_md5Check); }
void CheckDigestAdd(const void* pData, std::uint32_t nLength) { Md5Add(g_md5Check, pData, nLength); }
void CheckDigestEnd(char szText[33]) { FinishAsText(g_md5Check, g_md5CheckDigest, szText); }

// Finalises g_md5Main, so it belongs after the last DigestAdd of a run.
std::string MainDigestText() {
  char szText[33];
  DigestEnd(szText);
  return szText;
}

std::string CheckDigestText() {
  char szText[33];
  CheckDigestEnd(szText);
  return szText;
}
