// The block maps Backup writes: the spans in use rounded out to whole
// blocks, the text read back by this program's reader and by bmaptool, and
// the file written in one step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BlockMapText.h"
#include "ImageFileFixture.h"
#include "imagefile/BlockMapWriter.h"

namespace {

constexpr std::uint64_t BLOCK = 4096;

using Spans = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // offset, bytes

std::vector<CBlockMap::Range> RangesOf(const Spans& spans) {
  std::vector<CBlockMap::Range> ranges;
  for (const auto& [nOffset, nBytes] : spans) {
    CBlockMap::Range range;
    range.nOffset = nOffset;
    range.nBytes = nBytes;
    ranges.push_back(range);
  }
  return ranges;
}

Spans SpansOf(const CBlockMap& map) {
  Spans spans;
  for (const auto& range : map.Ranges()) spans.emplace_back(range.nOffset, range.nBytes);
  return spans;
}

// The checksum of image's bytes in each range of map, set on it.
void Seal(CBlockMap& map, const Bytes& image) {
  for (std::size_t i = 0; i < map.Ranges().size(); ++i) {
    const auto& range = map.Ranges()[i];
    std::array<std::uint8_t, 32> digest{};
    unsigned nLength = 0;
    EVP_Digest(image.data() + range.nOffset, range.nBytes, digest.data(), &nLength, EVP_sha256(), nullptr);
    map.SetDigest(i, digest);
  }
}

struct CoverCase {
  const char* pszName;
  std::uint64_t nImageSize;
  Spans spans;
  Spans expected;
  std::uint64_t nMappedBlocks;
};

// Never fewer bytes than the spans: a block any span touches is mapped
// whole, except past the image's end.
const CoverCase COVER_CASES[] = {
    {"SectorsRoundOutToTheirBlock", 40 * BLOCK, {{512, 512}, {3 * BLOCK + 100, 10}}, {{0, BLOCK}, {3 * BLOCK, BLOCK}}, 2},
    {"SpansSharingABlockBecomeOne", 40 * BLOCK, {{0, 1000}, {2048, 512}}, {{0, BLOCK}}, 1},
    {"SpansThatMeetAreJoined", 40 * BLOCK, {{0, BLOCK}, {BLOCK, 512}, {2 * BLOCK, 1}}, {{0, 3 * BLOCK}}, 3},
    {"ASpanAcrossBlocksMapsEachOne", 40 * BLOCK, {{BLOCK - 512, 1024}}, {{0, 2 * BLOCK}}, 2},
    {"TheLastBlockEndsWithTheImage", 10 * BLOCK + 1536, {{10 * BLOCK, 1024}}, {{10 * BLOCK, 1536}}, 1},
    {"NothingPastTheImage", 10 * BLOCK, {{9 * BLOCK, 2 * BLOCK}, {12 * BLOCK, BLOCK}}, {{9 * BLOCK, BLOCK}}, 1},
    {"NoSpansNoRanges", 10 * BLOCK, {}, {}, 0},
};

class BlockMapCovering : public ::testing::TestWithParam<CoverCase> {};

TEST_P(BlockMapCovering, RoundsTheSpansOutToBlocks) {
  const CoverCase& c = GetParam();
  const CBlockMap map = CBlockMap::Covering(c.nImageSize, BLOCK, RangesOf(c.spans));
  EXPECT_EQ(SpansOf(map), c.expected);
  EXPECT_EQ(map.MappedBlocksCount(), c.nMappedBlocks);
  EXPECT_EQ(map.BlocksCount(), (c.nImageSize + BLOCK - 1) / BLOCK);
  EXPECT_EQ(map.ChecksumType(), CBlockMap::Checksum::Sha256);
}

INSTANTIATE_TEST_SUITE_P(Spans, BlockMapCovering, ::testing::ValuesIn(COVER_CASES),
                         [](const auto& info) { return std::string(info.param.pszName); });

class BlockMapWriter : public ImageFileFixture {
protected:
  // An image with data in a few places and a partial last block, and the
  // map of those places with their checksums.
  void MakeImage() {
    m_image.assign(37 * BLOCK + 1536, 0);
    const Bytes data = CardLikeBytes(m_image.size());
    for (const auto& [nOffset, nBytes] : m_spans)
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(nOffset), nBytes,
                  m_image.begin() + static_cast<std::ptrdiff_t>(nOffset));
    m_map = CBlockMap::Covering(m_image.size(), BLOCK, RangesOf(m_spans));
    Seal(m_map, m_image);
  }

  const Spans m_spans = {{0, 1024}, {5 * BLOCK, 3 * BLOCK}, {20 * BLOCK + 512, 512}, {37 * BLOCK, 1536}};
  Bytes m_image;
  CBlockMap m_map;
};

TEST_F(BlockMapWriter, ItsMapReadsBackWithEveryRangeAndChecksum) {
  MakeImage();
  const std::string strText = BlockMapText(m_map);
  CBlockMap read;
  ASSERT_EQ(read.Parse(strText), "") << strText;
  EXPECT_EQ(read.ImageSize(), m_image.size());
  EXPECT_EQ(read.BlockSize(), BLOCK);
  EXPECT_EQ(read.MappedBlocksCount(), 6u);
  EXPECT_EQ(SpansOf(read), SpansOf(m_map));
  for (std::size_t i = 0; i < read.Ranges().size(); ++i) {
    EXPECT_TRUE(read.Ranges()[i].bHasDigest);
    EXPECT_EQ(read.Ranges()[i].digest, m_map.Ranges()[i].digest) << "range " << i;
  }
  // The seal is the SHA-256 of the text with 64 zeros in its place.
  const auto nAt = strText.find("<BmapFileChecksum> ") + 19;
  std::string strZeroed = strText;
  strZeroed.replace(nAt, 64, std::string(64, '0'));
  EXPECT_EQ(strText.substr(nAt, 64), ShaHex(strZeroed, false));
  EXPECT_NE(strText.find("<bmap version=\"2.0\">"), std::string::npos);
  EXPECT_NE(strText.find("> 5-7 </Range>"), std::string::npos) << strText;
  EXPECT_NE(strText.find("> 20 </Range>"), std::string::npos) << strText;
}

TEST_F(BlockMapWriter, ReplacesAnOldMapWhole) {
  MakeImage();
  const std::string strPath = WriteFile("card.img.bmap", Bytes(100000, 'x'));
  ASSERT_EQ(WriteBlockMap(m_map, strPath), 0);
  const Bytes written = ReadWholeFile(strPath);
  EXPECT_EQ(std::string(written.begin(), written.end()), BlockMapText(m_map));
  EXPECT_FALSE(std::filesystem::exists(strPath + ".new"));
}

TEST_F(BlockMapWriter, AFailedWriteLeavesTheOldMapAndNoNewFile) {
  MakeImage();
  const std::string strPath = WriteFile("card.img.bmap", Bytes(100, 'x'));
  struct FailCase {
    const char* pszName;
    void (*pfnFault)(SimFileFaults&);
    int nError;
  };
  const FailCase cases[] = {
      {"write", [](SimFileFaults& f) { f.nWriteFailAt = 200; }, ENOSPC},
      {"sync", [](SimFileFaults& f) { f.nSyncError = EIO; }, EIO},
      {"close", [](SimFileFaults& f) { f.nCloseError = EDQUOT; }, EDQUOT},
      {"create", [](SimFileFaults& f) { f.nOpenError = EACCES; }, EACCES},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    m_sim.FileFaults(strPath + ".new") = SimFileFaults{};
    c.pfnFault(m_sim.FileFaults(strPath + ".new"));
    EXPECT_EQ(WriteBlockMap(m_map, strPath), c.nError);
    EXPECT_EQ(ReadWholeFile(strPath), Bytes(100, 'x'));
    EXPECT_FALSE(std::filesystem::exists(strPath + ".new"));
  }
}

// bmaptool takes the map as it is written, checks each range's checksum
// as it copies it, and the copy (a new file: unmapped blocks read as zeros)
// is the image.
TEST_F(BlockMapWriter, BmaptoolCopiesTheImageByIt) {
  if (std::system("command -v bmaptool >/dev/null 2>&1") != 0) GTEST_SKIP() << "bmaptool is not installed";
  MakeImage();
  WriteFile("card.img", m_image);
  ASSERT_EQ(WriteBlockMap(m_map, PathOf("card.img.bmap")), 0);
  Shell("bmaptool -q copy --bmap card.img.bmap card.img copy.img");
  EXPECT_EQ(ReadWholeFile(PathOf("copy.img")), m_image);
}

}  // namespace
