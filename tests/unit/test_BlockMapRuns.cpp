// Restore and Verify with a block map, on the simulated back end: only the
// mapped ranges are written or compared, each range's checksum is checked as
// the image is read, and a map for another image moves nothing.
#include <algorithm>
#include <utility>

#include "BlockMapText.h"
#include "EngineFixture.h"
#include "imagefile/BlockMap.h"

namespace {

using BlockRuns = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
constexpr std::uint64_t BLOCK = 4096;
// 25 whole blocks and 500 bytes of a 26th: the image's last sector is
// partial, and holds enough to be written (padded with zeros).
constexpr std::size_t IMAGE_BYTES = 25 * BLOCK + 500;
const BlockRuns RUNS = {{1, 2}, {5, 5}, {25, 25}};

class BlockMapRuns : public EngineFixture {
protected:
  // A sealed map of image with runs of blocks, each with the checksum of
  // its bytes; the range nSpoilt (if any) gets the checksum of other bytes.
  static std::string MapOf(const Bytes& image, const BlockRuns& runs, int nSpoilt = -1,
                           std::uint64_t nImageSize = IMAGE_BYTES) {
    std::string strRanges;
    std::uint64_t nMapped = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const auto [nFirst, nLast] = runs[i];
      const std::size_t nEnd = std::min<std::size_t>(image.size(), (nLast + 1) * BLOCK);
      std::string strBytes(image.begin() + static_cast<std::ptrdiff_t>(nFirst * BLOCK),
                           image.begin() + static_cast<std::ptrdiff_t>(nEnd));
      if (static_cast<int>(i) == nSpoilt) strBytes[0] ^= 1;
      strRanges += "<Range chksum=\"" + ShaHex(strBytes, false) + "\">" + std::to_string(nFirst) + "-" +
                   std::to_string(nLast) + "</Range>\n";
      nMapped += nLast - nFirst + 1;
    }
    return MapText("2.0", nImageSize, BLOCK, (nImageSize + BLOCK - 1) / BLOCK, nMapped, strRanges);
  }
  void TakeMap(const std::string& strText) {
    ASSERT_EQ(m_map.Parse(strText), "");
    m_pDisk->m_pBlockMap = &m_map;
  }
  // The bytes the runs put on a disk: the image's in the mapped blocks, the
  // partial last sector padded with zeros unless !bPadded.
  static Bytes MappedRun(const Bytes& image, const BlockRuns& runs, bool bPadded = true) {
    Bytes run;
    for (const auto& [nFirst, nLast] : runs) {
      const std::size_t nEnd = std::min<std::size_t>(image.size(), (nLast + 1) * BLOCK);
      run.insert(run.end(), image.begin() + static_cast<std::ptrdiff_t>(nFirst * BLOCK),
                 image.begin() + static_cast<std::ptrdiff_t>(nEnd));
      if (bPadded) run.resize((run.size() + 511) / 512 * 512, 0);
    }
    return run;
  }
  // Whether the disk holds the image in the runs and the fill byte elsewhere.
  void ExpectDisk(const Bytes& image, const BlockRuns& runs, std::uint8_t nFill) {
    const Bytes disk = DiskBytes(0, 300 * 512);
    Bytes expected(300 * 512, nFill);
    for (const auto& [nFirst, nLast] : runs) {
      const std::size_t nEnd = std::min<std::size_t>(image.size(), (nLast + 1) * BLOCK);
      std::copy(image.begin() + static_cast<std::ptrdiff_t>(nFirst * BLOCK),
                image.begin() + static_cast<std::ptrdiff_t>(nEnd),
                expected.begin() + static_cast<std::ptrdiff_t>(nFirst * BLOCK));
      if (nEnd % 512 != 0) std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(nEnd), 512 - nEnd % 512, 0);
    }
    for (std::size_t i = 0; i < disk.size(); ++i) ASSERT_EQ(disk[i], expected[i]) << "disk byte " << i;
  }

  CBlockMap m_map;
  const Bytes m_image = PatternBytes(IMAGE_BYTES);
};

TEST_F(BlockMapRuns, RestoreWritesTheMappedRangesAloneAndLeavesTheRestOfTheDisk) {
  AddDisk(300).nFillByte = 0xAA;
  WriteImage(m_image);
  Open(true);
  TakeMap(MapOf(m_image, RUNS));
  const EngineEnd end = m_pDisk->Restore(m_strImage, m_strDigest);
  EXPECT_EQ(end, EngineEnd::Completed);
  ExpectDisk(m_image, RUNS, 0xAA);
  const Bytes run = MappedRun(m_image, RUNS);
  EXPECT_EQ(m_strDigest, Md5Hex(run));
  EXPECT_EQ(m_host.Ranges(), Positions{static_cast<std::uint32_t>(run.size() / 512)});
  for (const std::uint64_t nOffset : TransferOffsets(m_sim, SimCallKind::WriteAt))
    EXPECT_TRUE(nOffset >= BLOCK && nOffset < 25 * BLOCK + 512 && !(nOffset >= 3 * BLOCK && nOffset < 5 * BLOCK) &&
                !(nOffset >= 6 * BLOCK && nOffset < 25 * BLOCK))
        << "a write at " << nOffset;
}

// A raw image's unmapped bytes are not read at all: every read of the file
// past its first sector (where its format is told) lies in a mapped range.
TEST_F(BlockMapRuns, RestoreOfARawImageReadsTheMappedRangesAlone) {
  AddDisk(300).nFillByte = 0xAA;
  WriteImage(m_image);
  Open(true);
  TakeMap(MapOf(m_image, RUNS));
  ASSERT_EQ(m_pDisk->Restore(m_strImage, m_strDigest), EngineEnd::Completed);
  for (const SimCall& call : m_sim.Calls(SimCallKind::ReadFileAt)) {
    if (call.nOffset < 512 || call.nDone == 0) continue;
    const std::uint64_t nEnd = call.nOffset + call.nDone;
    const bool bMapped = std::any_of(RUNS.begin(), RUNS.end(), [&](const auto& run) {
      return call.nOffset >= run.first * BLOCK && nEnd <= (run.second + 1) * BLOCK;
    });
    EXPECT_TRUE(bMapped) << "a read of " << call.nDone << " bytes at " << call.nOffset;
  }
}

// A compressed image is decoded whole; the bytes between the ranges are
// dropped.
TEST_F(BlockMapRuns, RestoreOfACompressedImageWritesTheSameRanges) {
  AddDisk(300).nFillByte = 0xAA;
  WriteImage(m_image);
  ASSERT_EQ(std::system(("xz -q -k '" + m_strImage + "'").c_str()), 0);
  Open(true);
  TakeMap(MapOf(m_image, RUNS));
  EXPECT_EQ(m_pDisk->Restore(m_strImage + ".xz", m_strDigest), EngineEnd::Completed);
  ExpectDisk(m_image, RUNS, 0xAA);
  EXPECT_EQ(m_strDigest, Md5Hex(MappedRun(m_image, RUNS)));
}

// The image in the file differs from the one the map was made of in one
// range: the run fails at that range, shows no digest, and counts none of
// that range as written, though a range longer than a chunk went by in part.
struct SpoiltCase {
  BlockRuns runs;
  int nSpoilt;
  std::uint64_t nDoneBytes;  // the mapped bytes counted as written
};

TEST_F(BlockMapRuns, ARangeWhoseChecksumFailsFailsTheRestore) {
  const SpoiltCase cases[] = {
      // The whole run is one chunk, which fails before anything is written.
      {RUNS, 0, 0},
      {RUNS, 1, 0},
      {RUNS, 2, 0},
      {{{0, 19}}, 0, 0},                  // 80 KiB: the chunk of 50 KiB before its end was written
      {{{0, 0}, {2, 24}}, 1, 4096},
  };
  for (const SpoiltCase& c : cases) {
    SCOPED_TRACE(c.runs.size() * 10 + static_cast<std::size_t>(c.nSpoilt));
    CCaseRow row(m_sim, 300, 512);
    row.m_simDisk.nFillByte = 0xAA;
    WriteImage(m_image);
    ASSERT_EQ(row.Open(true), 0);
    CBlockMap map;
    ASSERT_EQ(map.Parse(MapOf(m_image, c.runs, c.nSpoilt)), "");
    row.m_disk.m_pBlockMap = &map;
    const EngineEnd end = row.m_disk.Restore(m_strImage, row.m_strDigest);
    EXPECT_EQ(end, EngineEnd::Failed);
    EXPECT_EQ(row.m_strDigest, UNTOUCHED);
    EXPECT_EQ(row.m_host.LastCaption(), "A disk write-read error occurred. Reading has cancelled.(0.0MB)");
    const RunOutcome& outcome = row.m_disk.Outcome();
    const std::uint64_t nFirst = c.runs[static_cast<std::size_t>(c.nSpoilt)].first;
    EXPECT_EQ(outcome.eSide, RunSide::Image);
    EXPECT_EQ(outcome.nOffset, nFirst * BLOCK);
    EXPECT_EQ(outcome.nDoneBytes, c.nDoneBytes);
    EXPECT_NE(outcome.strReason.find("blocks " + std::to_string(nFirst) + "-"), std::string::npos)
        << outcome.strReason;
    ASSERT_EQ(row.m_boxes.m_asked.size(), 1u);
  }
}

TEST_F(BlockMapRuns, AMapOfAnotherImageSizeMovesNothing) {
  AddDisk(300).nFillByte = 0xAA;
  WriteImage(m_image);
  Open(true);
  TakeMap(MapOf(m_image, RUNS, -1, IMAGE_BYTES + 512));
  CScriptedMessageBox boxes;
  EXPECT_EQ(m_pDisk->Restore(m_strImage, m_strDigest), EngineEnd::NotStarted);
  EXPECT_TRUE(m_sim.Calls(SimCallKind::WriteAt).empty());
  EXPECT_NE(m_pDisk->Outcome().strReason.find("is for an image of 103412 bytes"), std::string::npos);
  EXPECT_EQ(m_strDigest, UNTOUCHED);
}

// The disk holds the image in the mapped ranges and anything elsewhere,
// also in the rest of the image's partial last sector (as bmaptool leaves
// it). The digest is that of the mapped bytes of the image.
TEST_F(BlockMapRuns, VerifyComparesTheMappedRangesAlone) {
  AddDisk(300).bPattern = true;
  WriteImage(m_image);
  Open(true);
  TakeMap(MapOf(m_image, RUNS));
  ASSERT_EQ(m_pDisk->Restore(m_strImage, m_strDigest), EngineEnd::Completed);
  const Bytes beyond(512 - IMAGE_BYTES % 512, 0x77);
  m_sim.SetContents(DISK, IMAGE_BYTES, beyond.data(), beyond.size());
  Open(false);
  m_pDisk->m_pBlockMap = &m_map;
  EXPECT_EQ(m_pDisk->Verify(m_strImage, m_strDigest), EngineEnd::Completed);
  EXPECT_EQ(m_strDigest, Md5Hex(MappedRun(m_image, RUNS, false)));
  for (const std::uint64_t nOffset : TransferOffsets(m_sim, SimCallKind::ReadAt))
    EXPECT_TRUE(nOffset >= BLOCK && nOffset < 25 * BLOCK + 512) << "a read at " << nOffset;
}

TEST_F(BlockMapRuns, VerifyTellsADifferenceAtItsByteOfTheDisk) {
  AddDisk(300).bPattern = true;
  WriteImage(m_image);
  Open(true);
  TakeMap(MapOf(m_image, RUNS));
  ASSERT_EQ(m_pDisk->Restore(m_strImage, m_strDigest), EngineEnd::Completed);
  Bytes changed = m_image;
  changed[5 * BLOCK + 77] ^= 0xFF;
  m_sim.SetContents(DISK, 5 * BLOCK + 77, &changed[5 * BLOCK + 77], 1);
  Open(false);
  m_pDisk->m_pBlockMap = &m_map;
  EXPECT_EQ(m_pDisk->Verify(m_strImage, m_strDigest), EngineEnd::Mismatch);
  EXPECT_EQ(m_pDisk->Outcome().nFirstDifference, 5 * BLOCK + 77);
}

TEST_F(BlockMapRuns, VerifyFailsOnARangeWhoseChecksumFails) {
  AddDisk(300).bPattern = true;
  WriteImage(m_image);
  Open(false);
  TakeMap(MapOf(m_image, RUNS, 1));
  CScriptedMessageBox boxes;
  EXPECT_EQ(m_pDisk->Verify(m_strImage, m_strDigest), EngineEnd::Failed);
  EXPECT_NE(m_pDisk->Outcome().strReason.find("blocks 5-5"), std::string::npos);
  EXPECT_EQ(m_strDigest, UNTOUCHED);
}

}  // namespace

namespace {

// A disk of 40 sectors (5 blocks) takes the part of a range of blocks 3-6
// that fits; the range is still checked whole, so a change in its part
// beyond the disk fails the run too.
TEST_F(BlockMapRuns, ARangeCutAtTheDisksEndIsCheckedWhole) {
  const BlockRuns runs = {{3, 6}};
  for (const bool bSpoilt : {false, true}) {
    SCOPED_TRACE(bSpoilt);
    CCaseRow row(m_sim, 40, 512);
    row.m_simDisk.nFillByte = 0xAA;
    Bytes image = m_image;
    WriteImage(image);
    if (bSpoilt) image[6 * BLOCK] ^= 1;  // the map was made of other bytes there
    CBlockMap map;
    ASSERT_EQ(map.Parse(MapOf(image, runs)), "");
    ASSERT_EQ(row.Open(true), 0);
    row.m_disk.m_pBlockMap = &map;
    const EngineEnd end = row.m_disk.Restore(m_strImage, row.m_strDigest);
    EXPECT_EQ(end, bSpoilt ? EngineEnd::Failed : EngineEnd::Completed);
    // The run is one chunk: a failing range leaves the disk as it was.
    const Bytes taken(m_image.begin() + 3 * BLOCK, m_image.begin() + 5 * BLOCK);
    EXPECT_EQ(row.m_sim.Contents(DISK, 3 * BLOCK, 2 * BLOCK), bSpoilt ? Bytes(2 * BLOCK, 0xAA) : taken);
    EXPECT_EQ(row.m_strDigest, bSpoilt ? std::string(UNTOUCHED) : Md5Hex(taken));
  }
}

}  // namespace
