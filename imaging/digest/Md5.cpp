/*
 * Computes MD5 incrementally. Md5Begin sets the chaining value and bit count, Md5Add compresses
 * whole 64-byte blocks straight from the caller's buffer and keeps any tail in the context's
 * block, and Md5Finish pads, appends the bit count and writes the 16-byte digest; Md5Text adds the
 * hexadecimal form. The compression is one template instantiated twice: it reads message words
 * straight from memory on little-endian hosts and assembles them from bytes elsewhere, chosen per
 * context by bNativeWords.
 */
#include "imaging/digest/Md5.h"

#include <bit>
#include <cstring>

namespace {

constexpr bool HOST_WORDS_ARE_LITTLE_ENDIAN = std::endian::native == std::endian::little;

// Every shift used below lies between 4 and 23, so neither shift is ever 0 or 32, which would be
// undefined on a 32-bit value.
inline std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Message word i of a block: as it lies in memory on a little-endian host,
// rebuilt from its bytes otherwise.
template <bool bNative>
inline std::uint32_t Word(const unsigned char* p, int i) {
  // memcpy rather than a cast, since p need not be aligned for a 32-bit load.
  if constexpr (bNative) {
    std::uint32_t w;
    std::memcpy(&w, p + 4 * i, 4);
    return w;
  } else {
    p += 4 * i;
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
  }
}

// The four rounds, one step per line. The auxiliary functions are written in
// the forms with the shortest dependency on b, the word the previous step
// produced: F = d ^ (b & (c ^ d)); G = (b & d) + (c & ~d), whose two terms
// never share a bit; H = b ^ c ^ d; I = c ^ (b | ~d).
#define MD5_F(a, b, c, d, x, t, s)        \
  a += (x) + (t) + ((d) ^ ((b) & ((c) ^ (d)))); \
  a = RotateLeft(a, s) + (b)
// Adding the two G terms separately equals OR-ing them because they share no bit, and leaves only
// the second addition depending on b.
#define MD5_G(a, b, c, d, x, t, s)                    \
  a += (x) + (t) + ((c) & ~(d));                      \
  a += (b) & (d);                                     \
  a = RotateLeft(a, s) + (b)
#define MD5_H(a, b, c, d, x, t, s)    \
  a += (x) + (t) + ((b) ^ (c) ^ (d)); \
  a = RotateLeft(a, s) + (b)
#define MD5_I(a, b, c, d, x, t, s)        \
  a += (x) + (t) + ((c) ^ ((b) | ~(d))); \
  a = RotateLeft(a, s) + (b)

template <bool bNative>
void Transform(std::uint32_t state[4], const unsigned char* p, std::size_t nBlocks) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; nBlocks > 0; --nBlocks, p += 64) {
    // The block's input value is added back after the 64 steps, as MD5 requires.
    const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
#define X(i) Word<bNative>(p, i)
    MD5_F(a, b, c, d, X(0), 0xd76aa478, 7);
    MD5_F(d, a, b, c, X(1), 0xe8c7b756, 12);
    MD5_F(c, d, a, b, X(2), 0x242070db, 17);
    MD5_F(b, c, d, a, X(3), 0xc1bdceee, 22);
    MD5_F(a, b, c, d, X(4), 0xf57c0faf, 7);
    MD5_F(d, a, b, c, X(5), 0x4787c62a, 12);
    MD5_F(c, d, a, b, X(6), 0xa8304613, 17);
    MD5_F(b, c, d, a, X(7), 0xfd469501, 22);
    MD5_F(a, b, c, d, X(8), 0x698098d8, 7);
    MD5_F(d, a, b, c, X(9), 0x8b44f7af, 12);
    MD5_F(c, d, a, b, X(10), 0xffff5bb1, 17);
    MD5_F(b, c, d, a, X(11), 0x895cd7be, 22);
    MD5_F(a, b, c, d, X(12), 0x6b901122, 7);
    MD5_F(d, a, b, c, X(13), 0xfd987193, 12);
    MD5_F(c, d, a, b, X(14), 0xa679438e, 17);
    MD5_F(b, c, d, a, X(15), 0x49b40821, 22);

    MD5_G(a, b, c, d, X(1), 0xf61e2562, 5);
    MD5_G(d, a, b, c, X(6), 0xc040b340, 9);
    MD5_G(c, d, a, b, X(11), 0x265e5a51, 14);
    MD5_G(b, c, d, a, X(0), 0xe9b6c7aa, 20);
    MD5_G(a, b, c, d, X(5), 0xd62f105d, 5);
    MD5_G(d, a, b, c, X(10), 0x02441453, 9);
    MD5_G(c, d, a, b, X(15), 0xd8a1e681, 14);
    MD5_G(b, c, d, a, X(4), 0xe7d3fbc8, 20);
    MD5_G(a, b, c, d, X(9), 0x21e1cde6, 5);
    MD5_G(d, a, b, c, X(14), 0xc33707d6, 9);
    MD5_G(c, d, a, b, X(3), 0xf4d50d87, 14);
    MD5_G(b, c, d, a, X(8), 0x455a14ed, 20);
    MD5_G(a, b, c, d, X(13), 0xa9e3e905, 5);
    MD5_G(d, a, b, c, X(2), 0xfcefa3f8, 9);
    MD5_G(c, d, a, b, X(7), 0x676f02d9, 14);
    MD5_G(b, c, d, a, X(12), 0x8d2a4c8a, 20);

    MD5_H(a, b, c, d, X(5), 0xfffa3942, 4);
    MD5_H(d, a, b, c, X(8), 0x8771f681, 11);
    MD5_H(c, d, a, b, X(11), 0x6d9d6122, 16);
    MD5_H(b, c, d, a, X(14), 0xfde5380c, 23);
    MD5_H(a, b, c, d, X(1), 0xa4beea44, 4);
    MD5_H(d, a, b, c, X(4), 0x4bdecfa9, 11);
    MD5_H(c, d, a, b, X(7), 0xf6bb4b60, 16);
    MD5_H(b, c, d, a, X(10), 0xbebfbc70, 23);
    MD5_H(a, b, c, d, X(13), 0x289b7ec6, 4);
    MD5_H(d, a, b, c, X(0), 0xeaa127fa, 11);
    MD5_H(c, d, a, b, X(3), 0xd4ef3085, 16);
    MD5_H(b, c, d, a, X(6), 0x04881d05, 23);
    MD5_H(a, b, c, d, X(9), 0xd9d4d039, 4);
    MD5_H(d, a, b, c, X(12), 0xe6db99e5, 11);
    MD5_H(c, d, a, b, X(15), 0x1fa27cf8, 16);
    MD5_H(b, c, d, a, X(2), 0xc4ac5665, 23);

    MD5_I(a, b, c, d, X(0), 0xf4292244, 6);
    MD5_I(d, a, b, c, X(7), 0x432aff97, 10);
    MD5_I(c, d, a, b, X(14), 0xab9423a7, 15);
    MD5_I(b, c, d, a, X(5), 0xfc93a039, 21);
    MD5_I(a, b, c, d, X(12), 0x655b59c3, 6);
    MD5_I(d, a, b, c, X(3), 0x8f0ccc92, 10);
    MD5_I(c, d, a, b, X(10), 0xffeff47d, 15);
    MD5_I(b, c, d, a, X(1), 0x85845dd1, 21);
    MD5_I(a, b, c, d, X(8), 0x6fa87e4f, 6);
    MD5_I(d, a, b, c, X(15), 0xfe2ce6e0, 10);
    MD5_I(c, d, a, b, X(6), 0xa3014314, 15);
    MD5_I(b, c, d, a, X(13), 0x4e0811a1, 21);
    MD5_I(a, b, c, d, X(4), 0xf7537e82, 6);
    MD5_I(d, a, b, c, X(11), 0xbd3af235, 10);
    MD5_I(c, d, a, b, X(2), 0x2ad7d2bb, 15);
    MD5_I(b, c, d, a, X(9), 0xeb86d391, 21);
#undef X

    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

// Picks the instance at run time from the context's flag, so one build serves both word orders.
void TransformBlocks(bool bNativeWords, std::uint32_t state[4], const unsigned char* p, std::size_t nBlocks) {
  if (bNativeWords)
    Transform<true>(state, p, nBlocks);
  else
    Transform<false>(state, p, nBlocks);
}

void StoreWord(unsigned char* p, std::uint32_t w) {
  p[0] = static_cast<unsigned char>(w);
  p[1] = static_cast<unsigned char>(w >> 8);
  p[2] = static_cast<unsigned char>(w >> 16);
  p[3] = static_cast<unsigned char>(w >> 24);
}

}  // namespace

void Md5Block(std::uint32_t state[4], const unsigned char block[64]) {
  TransformBlocks(HOST_WORDS_ARE_LITTLE_ENDIAN, state, block, 1);
}

void Md5Begin(Md5Context& context) {
  // The fixed MD5 initial chaining value; bitCount starts at zero bits.
  context.state[0] = 0x67452301;
  context.state[1] = 0xefcdab89;
  context.state[2] = 0x98badcfe;
  context.state[3] = 0x10325476;
  context.bitCount[0] = 0;
  context.bitCount[1] = 0;
  context.bNativeWords = HOST_WORDS_ARE_LITTLE_ENDIAN;
}

void Md5Add(Md5Context& context, const void* pData, std::uint32_t nLength) {
  if (nLength == 0) return;
  const auto* p = static_cast<const unsigned char*>(pData);
  // Bytes already waiting in block: the byte count modulo 64, which needs only the low word of
  // bitCount.
  std::uint32_t nIndex = (context.bitCount[0] >> 3) & 63;

  const std::uint32_t nLowBefore = context.bitCount[0];
  // The byte count times 8 is split over two words: the carry when the low word wraps, plus the
  // top three bits of nLength that the shift drops. Example: nLength 0x20000000 adds 0 to the low
  // word and 1 to the high one.
  context.bitCount[0] += nLength << 3;
  if (context.bitCount[0] < nLowBefore) ++context.bitCount[1];
  context.bitCount[1] += nLength >> 29;

  // Example: with 10 bytes waiting, adding 100 copies 54 to complete the block and compresses it,
  // finds no whole block in the 46 left, and copies those 46 to the start of block.
  if (nIndex != 0) {
    const std::uint32_t nSpace = 64 - nIndex;
    if (nLength < nSpace) {
      std::memcpy(context.block + nIndex, p, nLength);
      return;
    }
    std::memcpy(context.block + nIndex, p, nSpace);
    TransformBlocks(context.bNativeWords, context.state, context.block, 1);
    p += nSpace;
    nLength -= nSpace;
  }
  // Whole blocks are transformed where they lie in the caller's buffer;
  // only a partial block waits in the context.
  const std::uint32_t nWhole = nLength / 64;
  if (nWhole != 0) {
    TransformBlocks(context.bNativeWords, context.state, p, nWhole);
    p += std::size_t(nWhole) * 64;
    nLength -= nWhole * 64;
  }
  std::memcpy(context.block, p, nLength);
}

void Md5Finish(unsigned char digest[16], Md5Context& context) {
  std::uint32_t nIndex = (context.bitCount[0] >> 3) & 63;
  // Padding: a 0x80 byte after the message, zeros, then the 64-bit bit count in the last 8 bytes
  // of a block.
  context.block[nIndex++] = 0x80;
  const std::uint32_t nFree = 64 - nIndex;
  // With 56 bytes waiting, the marker makes 57 and only 7 remain, too few for the count, so an
  // extra block is compressed; with 55 waiting, exactly 8 remain and the count fits.
  if (nFree < 8) {
    std::memset(context.block + nIndex, 0, nFree);
    TransformBlocks(context.bNativeWords, context.state, context.block, 1);
    std::memset(context.block, 0, 56);
  } else {
    std::memset(context.block + nIndex, 0, nFree - 8);
  }
  // Low word first, each little-endian, giving the 64-bit count in little-endian order.
  StoreWord(context.block + 56, context.bitCount[0]);
  StoreWord(context.block + 60, context.bitCount[1]);
  TransformBlocks(context.bNativeWords, context.state, context.block, 1);
  // The digest is the final chaining value, each word stored little-endian.
  for (int i = 0; i < 4; ++i) StoreWord(digest + 4 * i, context.state[i]);
  context.state[0] = 0;
}

char HexDigit(unsigned nValue) {
  // Example: 11 gives 'b'.
  return static_cast<char>(nValue < 10 ? '0' + nValue : 'a' + (nValue - 10));
}

std::string Md5Text(Md5Context& context) {
  unsigned char digest[16];
  Md5Finish(digest, context);
  std::string strText(32, '0');
  // High nibble first, so a digest byte 0x3c becomes "3c".
  for (int i = 0; i < 16; ++i) {
    strText[2 * i] = HexDigit(digest[i] >> 4);
    strText[2 * i + 1] = HexDigit(digest[i] & 15);
  }
  return strText;
}
