#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "imaging/digest/Md5.h"

namespace {

std::string DigestOf(const void* pData, std::size_t nLength) {
  Md5Context context;
  Md5Begin(context);
  Md5Add(context, pData, static_cast<std::uint32_t>(nLength));
  return Md5Text(context);
}

std::string DigestOf(const std::string& str) { return DigestOf(str.data(), str.size()); }

// Finishes context and gives the text form of its digest.
std::string TextOf(Md5Context& context) {
  unsigned char digest[16];
  Md5Finish(digest, context);
  std::string str;
  for (const unsigned char b : digest) {
    str += HexDigit(b >> 4);
    str += HexDigit(b & 15);
  }
  return str;
}

std::vector<unsigned char> SampleData(std::size_t nBytes) {
  std::vector<unsigned char> data(nBytes);
  std::uint32_t x = 2463534242u;
  for (auto& b : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<unsigned char>(x);
  }
  return data;
}

struct Vector {
  const char* pszMessage;
  const char* pszDigest;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfcVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, RfcVectorsWithEitherWordOrder) {
  // Words rebuilt from their bytes are the path a big-endian host takes; both
  // paths must give the standard digests.
  for (const bool bNativeWords : {true, false}) {
    for (const Vector& v : kRfcVectors) {
      Md5Context context;
      Md5Begin(context);
      context.bNativeWords = bNativeWords;
      Md5Add(context, v.pszMessage, static_cast<std::uint32_t>(std::strlen(v.pszMessage)));
      EXPECT_EQ(TextOf(context), v.pszDigest) << bNativeWords << " " << v.pszMessage;
    }
  }
  // The engines' context takes the host's order.
  for (const Vector& v : kRfcVectors) EXPECT_EQ(DigestOf(v.pszMessage), v.pszDigest) << v.pszMessage;
}

TEST(Md5, TwoContextsRunOnTwoThreadsAtOnce) {
  // Verify digests the image and the disk on two helper threads, and runs
  // on several disks digest at once. Started together, neither may touch
  // anything the other uses (a ThreadSanitizer build reports any shared
  // access).
  const auto image = SampleData(4 * 1048576 + 3);
  auto disk = image;
  disk[1048576] ^= 1;
  std::latch start(2);
  std::string strMain, strCheck;
  const auto digest = [&start](const std::vector<unsigned char>& data, std::string& strText) {
    start.arrive_and_wait();
    Md5Context context;
    Md5Begin(context);
    for (std::size_t n = 0; n < data.size(); n += 51200)
      Md5Add(context, data.data() + n, static_cast<std::uint32_t>(std::min<std::size_t>(51200, data.size() - n)));
    strText = Md5Text(context);
  };
  std::thread mainSide(digest, std::cref(image), std::ref(strMain));
  std::thread checkSide(digest, std::cref(disk), std::ref(strCheck));
  mainSide.join();
  checkSide.join();
  EXPECT_EQ(strMain, DigestOf(image.data(), image.size()));
  EXPECT_EQ(strCheck, DigestOf(disk.data(), disk.size()));
}

TEST(Md5, PaddingAroundTheLengthWordsBoundary) {
  // 55 bytes leave room for the length in the same block, 56 to 63 do not.
  const Vector cases[] = {
      {"0123456789012345678901234567890123456789012345678901234", "6e7a4fc92eb1c3f6e652425bcc8d44b5"},
      {"01234567890123456789012345678901234567890123456789012345", "8af270b2847610e742b0791b53648c09"},
      {"012345678901234567890123456789012345678901234567890123456789012", "c5e256437e758092dbfe06283e489019"},
      {"0123456789012345678901234567890123456789012345678901234567890123", "7f7bfd348709deeaace19e3f535f8c54"},
  };
  for (const Vector& v : cases) EXPECT_EQ(DigestOf(v.pszMessage), v.pszDigest) << std::strlen(v.pszMessage);
}

TEST(Md5, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  const auto data = SampleData(3 * 1048576 + 37);
  const std::string strWhole = DigestOf(data.data(), data.size());

  // A mixture of engine chunks (100 sectors, one sector, 1 MiB), single
  // bytes, empty pieces and sizes that straddle block boundaries.
  const std::uint32_t pieces[] = {1, 51200, 0, 63, 64, 65, 1048576, 512, 7, 1, 4096 + 3, 127};
  Md5Context context;
  Md5Begin(context);
  std::size_t nDone = 0;
  for (std::size_t i = 0; nDone < data.size(); ++i) {
    const std::size_t n = std::min<std::size_t>(pieces[i % std::size(pieces)], data.size() - nDone);
    Md5Add(context, data.data() + nDone, static_cast<std::uint32_t>(n));
    nDone += n;
  }
  EXPECT_EQ(Md5Text(context), strWhole);
}

TEST(Md5, AgreesWithMd5sumOnGeneratedData) {
  const auto data = SampleData(2 * 1048576 + 512 + 19);
  const auto path = std::filesystem::temp_directory_path() / ("vodrak_md5_" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));

  FILE* pPipe = ::popen(("md5sum '" + path.string() + "'").c_str(), "r");
  ASSERT_NE(pPipe, nullptr);
  char szOracle[33] = {};
  const bool bRead = std::fscanf(pPipe, "%32s", szOracle) == 1;
  ::pclose(pPipe);
  std::filesystem::remove(path);
  ASSERT_TRUE(bRead) << "md5sum gave no output";

  EXPECT_EQ(DigestOf(data.data(), data.size()), szOracle);
}

TEST(Md5, BitCountCarriesIntoTheHighWordPast4GiB) {
  // A context that has absorbed 512 MiB - 64 bytes (just under 2^32 bits):
  // 100 more bytes wrap the low word and carry one into the high word.
  Md5Context context;
  Md5Begin(context);
  context.bitCount[0] = 0xFFFFFE00u;
  const auto data = SampleData(100);
  Md5Add(context, data.data(), 100);
  EXPECT_EQ(context.bitCount[0], 0xFFFFFE00u + 800u);
  EXPECT_EQ(context.bitCount[1], 1u);
  // The 36 bytes past the last whole block wait in the block.
  EXPECT_EQ(std::memcmp(context.block, data.data() + 64, 36), 0);
}

TEST(Md5, LengthFieldCarriesBothCountWords) {
  // The same state finished with two different high count words must give
  // different digests: the high word reaches the length field.
  Md5Context low, high;
  Md5Begin(low);
  Md5Begin(high);
  high.bitCount[1] = 1;
  unsigned char digestLow[16], digestHigh[16];
  Md5Finish(digestLow, low);
  Md5Finish(digestHigh, high);
  EXPECT_NE(std::memcmp(digestLow, digestHigh, 16), 0);
  EXPECT_EQ(low.state[0], 0u);  // a finished context is spoiled
}

TEST(Md5, SingleBlockTransform) {
  // "abc" padded by hand into one block: the transform alone gives the digest.
  unsigned char block[64] = {'a', 'b', 'c', 0x80};
  block[56] = 24;  // length in bits, least significant byte first
  std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  Md5Block(state, block);
  char szText[33];
  for (int i = 0; i < 16; ++i) {
    const unsigned nByte = (state[i / 4] >> (8 * (i % 4))) & 0xFF;
    szText[2 * i] = HexDigit(nByte >> 4);
    szText[2 * i + 1] = HexDigit(nByte & 15);
  }
  szText[32] = '\0';
  EXPECT_STREQ(szText, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, TextFormIsLowercaseHex) {
  const std::string strDigits = "0123456789abcdef";
  for (unsigned n = 0; n < 16; ++n) EXPECT_EQ(HexDigit(n), strDigits[n]);

  Md5Context context;
  Md5Begin(context);
  Md5Add(context, "\xff\xfe", 2);
  const std::string strText = Md5Text(context);
  EXPECT_EQ(strText.size(), 32u);
  EXPECT_EQ(strText.find_first_not_of(strDigits), std::string::npos);
}

}  // namespace
