#pragma once
#include <cstdint>
#include <string>

// MD5 message digest (RFC 1321) of the data the engines move. Each run
// keeps its own contexts, so runs on several threads share nothing.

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

// Finishes context and returns the digest as 32 lowercase hexadecimal
// digits; the context must be begun again before further use.
std::string Md5Text(Md5Context& context);

// Hands a run's data to context, for the chunk streams that digest behind
// the engine.
inline auto Md5Adder(Md5Context& context) {
  return [&context](const void* pData, std::uint32_t nLength) { Md5Add(context, pData, nLength); };
}
