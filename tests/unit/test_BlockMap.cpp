/*
 * Tests how CBlockMap parses block-map XML text. Maps that are accepted are checked for their
 * block ranges turned into byte ranges of the image. Maps that are refused are checked for words
 * in the reason they get and for a map left empty. The reasons are also checked in two interface
 * languages. A last group reads map files: a fixture file and, if bmaptool is installed, a map it
 * makes. Each test case is built from a sound map text by replacing one piece of it, and the map
 * is sealed again where its own checksum must still match.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BlockMapText.h"
#include "ImageFileFixture.h"
#include "app/Messages.h"
#include "app/UiLanguage.h"
#include "imagefile/BlockMap.h"

namespace {

// Only the first occurrence is replaced. strOld must occur, or find gives npos and replace throws
// std::out_of_range. An empty strOld matches at 0 and puts strNew at the front, so MapWith("", "")
// gives the sound map unchanged.
std::string Replaced(std::string str, const std::string& strOld, const std::string& strNew) {
  str.replace(str.find(strOld), strOld.size(), strNew);
  return str;
}

// The attribute gets its leading space only when one is given. For example, RangeText("1-2") gives
// four spaces, then <Range>1-2</Range> and a newline.
std::string RangeText(const std::string& strBlocks, const std::string& strAttribute = {}) {
  return "    <Range" + (strAttribute.empty() ? "" : " " + strAttribute) + ">" + strBlocks + "</Range>\n";
}

// The sealed SHA-256 map strMap with strOld replaced by strNew, sealed again.
std::string Resealed(std::string strMap, const std::string& strOld, const std::string& strNew) {
  // 19 is the length of "<BmapFileChecksum> ", and the 64 characters after it are the SHA-256 hex
  // of the old seal. They are swapped for SEAL before the edit, so the edit is made on the map
  // without its old checksum and Sealed then works out a new one.
  strMap = Replaced(strMap, strMap.substr(strMap.find("<BmapFileChecksum> ") + 19, 64), "SEAL");
  return Sealed(Replaced(strMap, strOld, strNew), false);
}

// A map that is sound apart from what each case changes: strOld replaced
// by strNew before the map is sealed.
std::string MapWith(const std::string& strOld, const std::string& strNew) {
  // 70000 bytes in blocks of 4096 need 18 blocks, the last one holding 70000 - 17*4096 = 368
  // bytes. The ranges 1-2 and 4 make the 3 mapped blocks, so every count agrees until a case
  // changes one.
  return Resealed(MapText("2.0", 70000, 4096, 18, 3, RangeText("1-2") + RangeText("4")), strOld, strNew);
}

// 64 and 40 hex digits are the lengths of a SHA-256 and a SHA-1 checksum. 'a' and 'b' make each
// digest byte 0xaa or 0xbb, which the accept test checks.
const std::string SHA256_A(64, 'a');
const std::string SHA1_B(40, 'b');

// The expected byte range of one Range element, and whether it carried a checksum.
struct MappedRange {
  std::uint64_t nOffset, nBytes;
  bool bDigest;
};

struct AcceptCase {
  const char* pszName;
  std::string strText;
  CBlockMap::Checksum checksum;
  std::vector<MappedRange> ranges;
};

// gtest prints the case name alone and not the whole map text.
void PrintTo(const AcceptCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class BlockMapAccepts : public ::testing::TestWithParam<AcceptCase> {};

// An image of 70000 bytes in 18 blocks of 4096, the last one partial.
const AcceptCase ACCEPTED[] = {
    {"Version20SingleBlocksAndRunsToThePartialLastBlock",
     MapText("2.0", 70000, 4096, 18, 5,
             RangeText(" 0 ", "chksum=\"" + SHA256_A + "\"") + RangeText("3-5", "chksum=\"" + SHA256_A + "\"") +
                 RangeText(" 17 ")),
     CBlockMap::Checksum::Sha256,
     {{0, 4096, true}, {12288, 12288, true}, {69632, 368, false}}},
    {"Version12ChecksumsAreSha1InTheirOwnFields",
     MapText("1.2", 70000, 4096, 18, 2, RangeText("2-3", "sha1=\"" + SHA1_B + "\"")), CBlockMap::Checksum::Sha1,
     {{8192, 8192, true}}},
    {"Version13WithSha1", MapText("1.3", 70000, 4096, 18, 1, RangeText("1", "chksum=\"" + SHA1_B + "\""), "sha1"),
     CBlockMap::Checksum::Sha1, {{4096, 4096, true}}},
    {"Version14AdjacentRanges",
     MapText("1.4", 70000, 4096, 18, 3, RangeText("1-2", "chksum=\"" + SHA256_A + "\"") + RangeText("3")),
     CBlockMap::Checksum::Sha256, {{4096, 8192, true}, {12288, 4096, false}}},
    {"LaterMinorVersionWithAnUnknownField",
     Resealed(MapText("2.1", 8192, 4096, 2, 0, ""), "<BlockMap>", "<Extra> 7 </Extra>\n  <BlockMap>"),
     CBlockMap::Checksum::Sha256, {}},
};

// Block ranges become bytes. For example, "3-5" gives offset 3*4096 = 12288 and 3 blocks = 12288
// bytes, while block 17 gives 69632 and only the 368 bytes left in the image.
TEST_P(BlockMapAccepts, GivesItsRangesAsBytesOfTheImage) {
  const AcceptCase& c = GetParam();
  CBlockMap map;
  // Parse answers an empty string on success and a reason otherwise.
  ASSERT_EQ(map.Parse(c.strText), "") << c.strText;
  EXPECT_EQ(map.ChecksumType(), c.checksum);
  ASSERT_EQ(map.Ranges().size(), c.ranges.size());
  std::uint64_t nMapped = 0;
  for (std::size_t i = 0; i < c.ranges.size(); ++i) {
    const auto& range = map.Ranges()[i];
    EXPECT_EQ(range.nOffset, c.ranges[i].nOffset) << i;
    EXPECT_EQ(range.nBytes, c.ranges[i].nBytes) << i;
    EXPECT_EQ(range.bHasDigest, c.ranges[i].bDigest) << i;
    if (range.bHasDigest) {
      // The first digest byte is enough to show the hex was decoded into the field for the map's
      // checksum type.
      EXPECT_EQ(range.digest[0], c.checksum == CBlockMap::Checksum::Sha1 ? 0xbb : 0xaa) << i;
    }
    nMapped += range.nBytes;
  }
  // The total counts the partial last block by its real size, not by a whole block.
  EXPECT_EQ(map.MappedBytes(), nMapped);
}

// Test names come from pszName, so each name must be a valid gtest name of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Maps, BlockMapAccepts, ::testing::ValuesIn(ACCEPTED),
                         [](const auto& info) { return std::string(info.param.pszName); });

struct RefuseCase {
  const char* pszName;
  std::string strText;
  const char* pszReason;  // words the reason holds
};

void PrintTo(const RefuseCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class BlockMapRefuses : public ::testing::TestWithParam<RefuseCase> {};



// Each case breaks one rule of the sound map. For example, ">2-3<" in place of block 4 overlaps
// 1-2, and block 18 lies past the last block, 17. A block size of 1000 with 70 blocks still fits
// 70000 bytes, so only the 512-byte sector rule trips. 184467440737095516160 is ten times 2^64.
// Cases made with Replaced after sealing break the map's own checksum.
const RefuseCase REFUSED[] = {
    {"HigherMajorVersion", MapWith("version=\"2.0\"", "version=\"3.0\""), "newer than this program reads"},
    {"VersionBeforeChecksums", MapWith("version=\"2.0\"", "version=\"1.1\""), "older than this program reads"},
    {"VersionThatIsNoNumber", MapWith("version=\"2.0\"", "version=\"two\""), "is no version number"},
    {"NoVersion", MapWith(" version=\"2.0\"", ""), "no format version"},
    {"OtherRoot", Replaced(Replaced(MapWith("", ""), "<bmap ", "<map "), "</bmap>", "</map>"), "root element"},
    {"SizeWithALetter", MapWith("70000", "7000O"), "ImageSize \"7000O\" is no whole number"},
    {"NegativeBlockSize", MapWith("<BlockSize> 4096", "<BlockSize> -4096"), "BlockSize \"-4096\" is no whole number"},
    {"NumberBeyond64Bits", MapWith("70000", "184467440737095516160"), "is no whole number"},
    {"EmptyField", MapWith(" 18 ", ""), "BlocksCount \"\" is no whole number"},
    {"RangeWithAStray", MapWith("1-2", "1-2-3"), "not of the form first-last"},
    {"RangeWithoutItsEnd", MapWith("1-2", "1-"), "not of the form first-last"},
    {"RangeBackwards", MapWith("1-2", "2-1"), "ends before it starts"},
    {"RangesOverlap", MapWith(">4<", ">2-3<"), "overlaps or comes before"},
    {"RangesOutOfOrder", MapWith("1-2", "5-6"), "overlaps or comes before"},
    {"RangePastTheImage", MapWith(">4<", ">18<"), "past the image's last block"},
    {"BlocksCountForAnotherSize", MapWith(" 18 ", " 17 "), "does not fit its image size"},
    {"HugeBlocksCount", MapWith(" 18 ", " 18446744073709551615 "), "does not fit its image size"},
    {"MappedCountDiffers", MapWith("<MappedBlocksCount> 3", "<MappedBlocksCount> 4"), "differs from the blocks"},
    {"BlockSizeNotInSectors", MapWith("<BlockSize> 4096 </BlockSize>\n  <BlocksCount> 18",
                                      "<BlockSize> 1000 </BlockSize>\n  <BlocksCount> 70"),
     "whole number of 512-byte sectors"},
    {"ZeroBlockSize", MapWith("<BlockSize> 4096", "<BlockSize> 0"), "whole number of 512-byte sectors"},
    {"UnknownChecksumType", MapWith("sha256", "md5"), "neither sha1 nor sha256"},
    {"RangeChecksumTooShort", MapWith("<Range>4", "<Range chksum=\"abcd\">4"), "is not 64 hex digits"},
    {"RangeChecksumNotHex", MapWith("<Range>4", "<Range chksum=\"" + std::string(64, 'g') + "\">4"),
     "is not 64 hex digits"},
    {"FieldTwice", MapWith("<BlockSize>", "<BlockSize> 4096 </BlockSize><BlockSize>"), "BlockSize more than once"},
    {"FieldMissing", MapWith("<MappedBlocksCount> 3 </MappedBlocksCount>", ""), "no MappedBlocksCount"},
    {"BlockMapMissing",
     Resealed(Resealed(MapText("2.0", 70000, 4096, 18, 0, ""), "<BlockMap>", "<Other>"), "</BlockMap>", "</Other>"),
     "no BlockMap"},
    {"ChecksumTypeInAVersion12Map", MapWith("version=\"2.0\"", "version=\"1.2\""), "has no ChecksumType"},
    {"ElementInARange", MapWith("<Range>4", "<Range><b/>4"), "holds another element"},
    {"OtherElementInTheBlockMap", MapWith("<Range>4</Range>", "<Block>4</Block>"), "no Range"},
    {"Truncated", MapWith("", "").substr(0, 300), "no well-formed XML"},
    {"NotXml", "ImageSize 70000\n", "no well-formed XML"},
    {"Empty", "", "no well-formed XML"},
    // The checksum is taken of the map as sealed; a change after it.
    {"ChangedAfterSealing", Replaced(MapWith("", ""), "1-2", "1-3"), "own checksum does not match"},
    {"OwnChecksumShort", Replaced(MapWith("", ""), "<BmapFileChecksum> ", "<BmapFileChecksum> 0"),
     "is not 64 hex digits"},
    // The same value, its first digit written as a character reference.
    {"OwnChecksumWrittenWithAnEntity",
     [] {
       // Seeks past "<BmapFileChecksum> " to the first checksum digit.
       std::string str = MapWith("", "");
       const auto nAt = str.find("<BmapFileChecksum> ") + 19;
       // The digit is written as its decimal code, for example '3' as &#51;. The value is the same
       // once the XML is decoded, but the parser wants the raw text.
       return str.replace(nAt, 1, "&#" + std::to_string(static_cast<int>(str[nAt])) + ";");
     }(),
     "not written as plain digits"},
};

// Parsing a sound map first shows that a refused parse drops what an earlier parse had taken, and
// does not just fail to fill an empty map.
TEST_P(BlockMapRefuses, WithAReasonAndNothingTaken) {
  const RefuseCase& c = GetParam();
  CBlockMap map;
  // A sound map with a single range, block 0.
  ASSERT_EQ(map.Parse(MapText("2.0", 70000, 4096, 18, 1, RangeText("0"))), "");
  const std::string strWhy = map.Parse(c.strText);
  EXPECT_NE(strWhy.find(c.pszReason), std::string::npos) << "reason: " << strWhy << "\nmap:\n" << c.strText;
  EXPECT_TRUE(map.Ranges().empty());
  EXPECT_EQ(map.ImageSize(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Maps, BlockMapRefuses, ::testing::ValuesIn(REFUSED),
                         [](const auto& info) { return std::string(info.param.pszName); });

// Reasons are told in the interface language, the values put in where that
// language's text has them; the English ones stay word for word as they were.
class BlockMapRefusalLanguage : public ::testing::Test {
protected:
  // The interface language and g_bIniMessages are global. They are saved here and g_bIniMessages
  // is zeroed for the test.
  void SetUp() override {
    m_eLanguage = GetUiLanguage();
    m_nIniMessages = g_bIniMessages;
    g_bIniMessages = 0;
  }
  // Restoring them keeps later tests from running in Japanese or with a changed g_bIniMessages.
  void TearDown() override {
    SetUiLanguage(m_eLanguage);
    g_bIniMessages = m_nIniMessages;
  }

  UiLanguage m_eLanguage = UiLanguage::English;
  int m_nIniMessages = 0;
};

TEST_F(BlockMapRefusalLanguage, ReasonsInEnglishAndJapanese) {
  struct Case {
    const char* pszName;
    std::string strText;
    const char* pszEnglish;
    const char* pszJapanese;
  };
  const Case cases[] = {
      {"HigherMajorVersion", MapWith("version=\"2.0\"", "version=\"3.0\""),
       "its format version 3.0 is newer than this program reads (2.x)",
       "形式のバージョン 3.0 は新しすぎます（このプログラムが読めるのは 2.x までです）"},
      {"ChangedAfterSealing", Replaced(MapWith("", ""), "1-2", "1-3"),
       "its own checksum does not match its content (the map is damaged or was edited)",
       "マップ自身のチェックサムが内容と一致しません（マップが壊れているか、書き換えられています）"},
      {"BlocksCountForAnotherSize", MapWith(" 18 ", " 17 "),
       "its BlocksCount 17 does not fit its image size (18 blocks of 4096 bytes)",
       "BlocksCount 17 がイメージサイズと合いません（ブロック数 18、ブロックサイズ 4096 バイト）"},
      {"ElementInARange", MapWith("<Range>4", "<Range><b/>4"), "its element Range holds another element (b)",
       "要素 Range の中に別の要素（b）があります"},
      {"SizeWithALetter", MapWith("70000", "7000O"), "its ImageSize \"7000O\" is no whole number",
       "ImageSize の値「7000O」は整数ではありません"},
      {"FieldMissing", MapWith("<MappedBlocksCount> 3 </MappedBlocksCount>", ""), "it gives no MappedBlocksCount",
       "MappedBlocksCount が書かれていません"},
      {"RangePastTheImage", MapWith(">4<", ">18<"), "its range 18-18 lies past the image's last block (17)",
       "範囲 18-18 がイメージの最後のブロック（17）を越えています"},
  };
  // The same map object parses each text twice, once per language. The numbers and names taken
  // from the map (3.0, 17, 18, 4096, b, 18-18) must show up inside each language's sentence.
  for (const Case& c : cases) {
    CBlockMap map;
    SetUiLanguage(UiLanguage::English);
    EXPECT_EQ(map.Parse(c.strText), c.pszEnglish) << c.pszName;
    SetUiLanguage(UiLanguage::Japanese);
    EXPECT_EQ(map.Parse(c.strText), c.pszJapanese) << c.pszName;
  }
}

class BlockMapFiles : public ImageFileFixture {};

TEST_F(BlockMapFiles, ReadsAMapOfBmaptool) {
  CBlockMap map;
  // In the fixture, the second range starts at block 7, which is byte 28672. With two mapped
  // blocks in all, 8192 bytes are mapped.
  ASSERT_EQ(map.Read(std::string(VODRAK_FIXTURES_DIR) + "/bmap/card-2.0.bmap"), "");
  EXPECT_EQ(map.ImageSize(), 70000u);
  EXPECT_EQ(map.BlockSize(), 4096u);
  EXPECT_EQ(map.MappedBlocksCount(), 2u);
  ASSERT_EQ(map.Ranges().size(), 2u);
  EXPECT_EQ(map.Ranges()[1].nOffset, 7u * 4096);
  EXPECT_EQ(map.MappedBytes(), 8192u);
}

TEST_F(BlockMapFiles, SaysWhyAMissingMapCannotBeRead) {
  CBlockMap map;
  // Read gives a reason, not a parse error, for a file that cannot be opened.
  EXPECT_NE(map.Read(PathOf("none.bmap")).find("cannot be opened"), std::string::npos);
}

// A map made now by bmaptool for an image with data, holes and a partial
// last block: its ranges hold every byte that is not zero, and each range's
// checksum is that of the image's bytes in it.
TEST_F(BlockMapFiles, MapsOfBmaptoolCoverTheDataWithTheirChecksums) {
  // command -v exits with 0 only when bmaptool is on the path; otherwise the test is skipped and
  // does not fail.
  if (std::system("command -v bmaptool >/dev/null 2>&1") != 0) GTEST_SKIP() << "bmaptool is not installed";
  // 3145728 + 4321 = 3150049 bytes, so the image has 770 blocks and the last one holds 225 bytes.
  Bytes image = CardLikeBytes(3 * 1048576 + 4321);
  WriteFile("card.img", image);
  // Digging holes turns zero-filled blocks into holes, so bmaptool leaves them out of its ranges.
  Shell("fallocate --dig-holes card.img && bmaptool -q create -o card.img.bmap card.img");
  CBlockMap map;
  ASSERT_EQ(map.Read(PathOf("card.img.bmap")), "");
  EXPECT_EQ(map.ImageSize(), image.size());
  ASSERT_FALSE(map.Ranges().empty());
  // nNext is the end of the previous range. Every byte from it up to the next range must be zero.
  std::uint64_t nNext = 0;
  for (const auto& range : map.Ranges()) {
    for (std::uint64_t i = nNext; i < range.nOffset; ++i) ASSERT_EQ(image[i], 0) << "unmapped data at " << i;
    nNext = range.nOffset + range.nBytes;
    ASSERT_TRUE(range.bHasDigest);
    const std::string strBytes(image.begin() + static_cast<std::ptrdiff_t>(range.nOffset),
                               image.begin() + static_cast<std::ptrdiff_t>(nNext));
    std::string strDigest;
    for (std::size_t i = 0; i < 32; ++i) {
      // Each digest byte is written as two lowercase hex digits, high nibble first, to compare
      // with ShaHex of the same bytes.
      strDigest += "0123456789abcdef"[range.digest[i] >> 4];
      strDigest += "0123456789abcdef"[range.digest[i] & 15];
    }
    EXPECT_EQ(strDigest, ShaHex(strBytes, false)) << "range at " << range.nOffset;
  }
  // The bytes after the last range must be zero as well.
  for (std::uint64_t i = nNext; i < image.size(); ++i) ASSERT_EQ(image[i], 0) << "unmapped data at " << i;
  // The map must have left some holes out, or it would cover the whole image.
  EXPECT_LT(map.MappedBytes(), image.size());
}

}  // namespace
