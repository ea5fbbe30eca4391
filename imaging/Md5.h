#pragma once
#include <cstdint>
#include <string>

// MD5 message digest (RFC 1321) of the data the engines move, and the two
// process-wide digests they drive: g_md5Main for the data stream of the
// running engine, g_md5Check for the disk side of Verify.

struct Md5Context {
  std::uint32_t state[4];     // chaining value A, B, C, D
  std::uint32_t bitCount[2];  // message bits absorbed so far, low word first
  unsigned char block[64];    // the first (bitCount / 8) mod 64 bytes wait here
  // Set by Md5Begin: true on a little-endian host, whose message words are
  // used as they lie in memory; false rebuilds every word from its bytes.
  // Each context carries its own, so Verify's two digests can run on two
  // threads at once without sharing anything.
  bool bNativeWords;
};

void Md5Begin(Md5Context& context);
void Md5Add(Md5Context& context, const void* pData, std::uint32_t nLength);
// Writes the 16-byte digest and spoils the context (state A becomes 0); it
// must be begun again before further use.
void Md5Finish(unsigned char digest[16], Md5Context& context);
// The compression of one 64-byte block (sixteen little-endian words), with
// the host's word order.
void Md5Block(std::uint32_t state[4], const unsigned char block[64]);
// The lowercase hexadecimal digit of a value 0 to 15.
char HexDigit(unsigned nValue);

extern Md5Context g_md5Main;
extern unsigned char g_md5MainDigest[16];
extern Md5Context g_md5Check;
extern unsigned char g_md5CheckDigest[16];

// The engines' operations on the two process-wide digests. The End operations
// write the 32-character text form and its NUL into a 33-byte buffer.
void DigestBegin();
void DigestAdd(const void* pData, std::uint32_t nLength);
void DigestEnd(char szText[33]);
void CheckDigestBegin();
void CheckDigestAdd(const void* pData, std::uint32_t nLength);
void CheckDigestEnd(char szText[33]);
// DigestEnd and CheckDigestEnd, as the 32-character text.
std::string MainDigestText();
std::string CheckDigestText();
