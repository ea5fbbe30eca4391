// Slow: gzip compresses over 4 GiB here, and the reader decodes it twice.
#include <string>

#include "imagefile/ImageReader.h"
#include "tests/unit/ImageFileFixture.h"

namespace {

class LongImageReader : public ImageFileFixture {};

// More than 4 GiB of image behind a gzip file of a few megabytes: gzip
// keeps the size only modulo 4 GiB, so it must be counted, exactly.
TEST_F(LongImageReader, GzipOfMoreThanFourGibibytesHasItsExactSize) {
  constexpr std::uint64_t SIZE = (std::uint64_t{4} << 30) + 1048576 + 4321;
  Shell("truncate -s " + std::to_string(SIZE) + " big && printf 'THE END' | dd of=big bs=1 seek=" +
        std::to_string(SIZE - 7) + " conv=notrunc status=none && gzip -1 -c big > big.gz && rm big");
  CImageReader reader;
  int nSizingCalls = 0;
  ASSERT_EQ(reader.Open(PathOf("big.gz"), [&](std::uint64_t, std::uint64_t, std::uint64_t) {
    ++nSizingCalls;
    return true;
  }), 0) << reader.Failure().strDetail;
  EXPECT_EQ(reader.Size(), SIZE);
  EXPECT_GT(nSizingCalls, 1000);
  Bytes chunk(4 << 20);
  std::uint64_t nTotal = 0;
  std::size_t nDone = 0;
  Bytes last;
  do {
    ASSERT_EQ(reader.Read(chunk.data(), chunk.size(), nDone), 0) << reader.Failure().strDetail;
    nTotal += nDone;
    if (nDone > 0) last.assign(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(nDone));
  } while (nDone == chunk.size());
  EXPECT_EQ(nTotal, SIZE);
  EXPECT_EQ(std::string(last.end() - 7, last.end()), "THE END");
}

}  // namespace
