#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/digest/DigestThread.h"
#include "imaging/digest/Sha256.h"

namespace {

std::vector<std::uint8_t> Pattern(std::size_t nBytes) {
  std::vector<std::uint8_t> data(nBytes);
  std::uint32_t x = 12345;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return data;
}

}  // namespace

// The test vectors of FIPS 180-4's examples, including the padding that
// spills into a second block and a message of a million bytes.
TEST(Sha256, StandardVectors) {
  struct Case {
    std::string strMessage;
    const char* pszDigest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    CSha256 sha;
    sha.Add(c.strMessage.data(), c.strMessage.size());
    EXPECT_EQ(sha.Text(), c.pszDigest) << c.strMessage.size() << " bytes";
  }
}

// The text starts the context afresh: a second message is digested alone.
TEST(Sha256, TextStartsAfresh) {
  CSha256 sha;
  sha.Add("xyz", 3);
  sha.Text();
  sha.Add("abc", 3);
  EXPECT_EQ(sha.Text(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Pieces lent to a digest thread, of sizes that do not fit its blocks, from
// one buffer overwritten as soon as Wait returns, give the digest of the
// whole: each piece is digested whole, in order, before Wait returns.
TEST(DigestThread, PiecesInOrderGiveTheDigestOfTheWhole) {
  const std::vector<std::uint8_t> data = Pattern(2 * 1048576 + 17);
  CSha256 whole;
  whole.Add(data.data(), data.size());
  const std::string strWhole = whole.Text();

  for (const std::size_t nPiece : {std::size_t{4093}, std::size_t{65537}, std::size_t{1048576}}) {
    CSha256 sha;
    std::vector<std::uint8_t> buffer(nPiece);
    {
      CDigestThread thread([&sha](const void* p, std::size_t n) { sha.Add(p, n); });
      for (std::size_t nAt = 0; nAt < data.size(); nAt += nPiece) {
        const std::size_t n = std::min(nPiece, data.size() - nAt);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(nAt), n, buffer.begin());
        thread.Lend(buffer.data(), n);
        thread.Wait();
        std::fill(buffer.begin(), buffer.end(), 0xEE);
      }
    }
    EXPECT_EQ(sha.Text(), strWhole) << "pieces of " << nPiece;
  }
}
