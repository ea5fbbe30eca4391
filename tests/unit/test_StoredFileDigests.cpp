#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "imaging/digest/Sha256.h"
#include "imaging/engines/StoredFileDigests.h"
#include "tests/Md5sum.h"

namespace {

constexpr std::uint64_t MiB = 1048576;

std::string Sha256Of(const Bytes& data, std::size_t nFrom = 0) {
  CSha256 sha;
  sha.Add(data.data() + nFrom, data.size() - nFrom);
  return sha.Text();
}

// Half runs of zeros, half noise, in runs of 64 KiB: compresses to about
// half, so that the compressed file is large beside what a reader reads to
// tell its format and size.
Bytes HalfNoise(std::size_t nBytes) {
  Bytes data(nBytes);
  std::uint32_t x = 2463534242u;
  for (std::size_t i = 0; i < nBytes; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    data[i] = ((i >> 16) & 1) != 0 ? static_cast<std::uint8_t>(x) : 0;
  }
  return data;
}

struct Read {
  std::uint64_t nOffset;
  std::size_t nBytes;
  bool operator==(const Read&) const = default;
};

// The digests of a file, given the pieces a decoder read and left to read
// what no piece held: each byte counts once and in order, whatever the
// pieces repeat, overlap, or read ahead and behind, and only the bytes
// after the last piece that continued the file are read again.
TEST(StoredFileDigests, TakeEachByteOnceInOrderAndReadOnlyTheRest) {
  const Bytes file = HalfNoise(3 * MiB + 4321);
  const std::uint64_t nSize = file.size();
  using Pieces = std::vector<std::pair<std::uint64_t, std::size_t>>;
  struct Case {
    const char* pszName;
    Pieces pieces;
    std::vector<Read> reads;  // what Finish reads of the file
  };
  const Case cases[] = {
      {"no piece: the whole file is read", {}, {{0, MiB}, {MiB, MiB}, {2 * MiB, MiB}, {3 * MiB, 4321}}},
      {"pieces in order, to the end", {{0, MiB}, {MiB, MiB}, {2 * MiB, MiB}, {3 * MiB, 4321}}, {}},
      {"the index at the end first, then the data (xz, zip)",
       {{nSize - 100, 100}, {0, MiB}, {MiB, MiB}, {2 * MiB, MiB + 4000}},
       {{3 * MiB + 4000, 321}}},
      {"magic bytes, then the data from the start again",
       {{0, 6}, {0, MiB}, {MiB, 2 * MiB}},
       {{3 * MiB, 4321}}},
      {"the data read twice (a sizing pass, then the run)",
       {{0, MiB}, {MiB, 2 * MiB + 4321}, {0, MiB}, {MiB, 2 * MiB + 4321}},
       {}},
      {"overlapping pieces, a piece larger than a slot",
       {{0, 1000}, {500, 3 * MiB}, {3 * MiB - 7, 4328}},
       {}},
      {"a gap: what follows it is read again", {{0, 1000}, {2000, MiB}}, {{1000, MiB}, {MiB + 1000, MiB}, {2 * MiB + 1000, MiB}, {3 * MiB + 1000, 3321}}},
      {"pieces past the file's end (it grew) are cut at its size", {{0, 2 * MiB}, {2 * MiB, 2 * MiB}}, {}},
  };
  Bytes grown = file;
  grown.resize(4 * MiB, 0x5A);
  for (const Case& c : cases) {
    for (const bool bMd5 : {false, true}) {
      CStoredFileDigests digests(nSize, bMd5, nullptr);
      for (const auto& [nOffset, nBytes] : c.pieces) digests.Take(nOffset, grown.data() + nOffset, nBytes);
      std::vector<Read> reads;
      const bool bWhole = digests.Finish([&](std::uint64_t nOffset, void* pData, std::size_t nBytes, std::size_t& nDone) {
        reads.push_back({nOffset, nBytes});
        nDone = static_cast<std::size_t>(std::min<std::uint64_t>(nBytes, nSize - nOffset));
        std::memcpy(pData, file.data() + nOffset, nDone);
        return 0;
      });
      EXPECT_TRUE(bWhole) << c.pszName;
      EXPECT_EQ(digests.Sha256Text(), Sha256Of(file)) << c.pszName;
      EXPECT_EQ(digests.Md5Text(), bMd5 ? Md5Hex(file) : std::string()) << c.pszName;
      EXPECT_EQ(reads, c.reads) << c.pszName;
    }
  }
}

// A failed read of the rest, or one that finds the file shorter than it
// was, leaves the digests unfinished.
TEST(StoredFileDigests, RestThatCannotBeReadGivesNoDigest) {
  const Bytes file = HalfNoise(2 * MiB);
  for (const int nError : {EIO, 0}) {
    CStoredFileDigests digests(file.size(), true, nullptr);
    digests.Take(0, file.data(), MiB);
    EXPECT_FALSE(digests.Finish([&](std::uint64_t, void*, std::size_t, std::size_t& nDone) {
      nDone = 0;
      return nError;
    })) << nError;
  }
}

// A cancel stops the digests at once: the decoding is not held up by them
// (more pieces than the slots hold go through without waiting for a
// digest), and nothing more of the file is read.
TEST(StoredFileDigests, CancelStopsTheDigests) {
  const Bytes file = HalfNoise(8 * MiB);
  for (const std::size_t nBefore : {std::size_t{0}, std::size_t{3}}) {
    std::atomic<bool> bCancel{false};
    CStoredFileDigests digests(file.size(), true, &bCancel);
    for (std::size_t i = 0; i < 8; ++i) {
      if (i == nBefore) bCancel = true;
      digests.Take(i * MiB, file.data() + i * MiB, MiB);
    }
    bool bRead = false;
    EXPECT_FALSE(digests.Finish([&](std::uint64_t, void*, std::size_t, std::size_t& nDone) {
      bRead = true;
      nDone = 0;
      return 0;
    })) << nBefore;
    EXPECT_FALSE(bRead) << nBefore;
  }
}

class StoredFileDigestsRun : public EngineFixture {
protected:
  // card.img of nBytes, and the stored file made from it by strCommand in
  // the test's folder.
  std::string MakeStored(std::size_t nBytes, const std::string& strName, const std::string& strCommand) {
    m_image = HalfNoise(nBytes);
    m_strImage = (m_dir / "card.img").string();
    WriteImage(m_image);
    EXPECT_EQ(std::system(("cd '" + m_dir.string() + "' && " + strCommand).c_str()), 0) << strCommand;
    return (m_dir / strName).string();
  }
  // Bytes of the file at strPath the back end read since the last clear.
  std::uint64_t BytesRead(const std::string& strPath) {
    std::uint64_t nBytes = 0;
    for (const SimCall& call : m_sim.Calls(SimCallKind::ReadFileAt))
      if (call.strTarget == strPath) nBytes += call.nDone;
    return nBytes;
  }

  Bytes m_image;
};

// Zstd frames with a size each, skippable frames before, between and after
// them (as pzstd puts them), and an empty frame: decoded a frame per thread.
const char* const ZSTD_FRAMES =
    "head -c 3000000 card.img > a && tail -c +3000001 card.img | head -c 2500000 > b && "
    "tail -c +5500001 card.img > c && : > e && skip() { printf '\\120\\052\\115\\030\\004\\000\\000\\000SKIP'; } && "
    "{ skip; zstd -qc a; skip; zstd -qc e; zstd -qc b; zstd -qc c; skip; } > frames.zst";

// An MD5 of a compressed image and a Verify of a disk that holds it read
// the file once: the digests of the file as stored come from the pieces the
// decoding read, not from a second reading.
TEST_F(StoredFileDigestsRun, CompressedFileIsReadOnce) {
  struct Case {
    const char* pszName;
    const char* pszCommand;
  };
  const Case cases[] = {
      {"card.img.xz", "xz -k -T1 --block-size=1MiB card.img"},
      {"card.img.zst", "zstd -q -k card.img"},
      {"frames.zst", ZSTD_FRAMES},
  };
  AddDisk(20 * MiB / 512);
  for (const Case& c : cases) {
    const std::string strStored = MakeStored(8 * MiB + 333, c.pszName, c.pszCommand);
    const std::uint64_t nStored = std::filesystem::file_size(strStored);
    ASSERT_GT(nStored, 3 * MiB) << c.pszName;
    for (const bool bVerify : {false, true}) {
      const char* pszRun = bVerify ? "verify" : "md5";
      m_sim.ClearCalls();
      RunOutcome outcome;
      if (bVerify) {
        m_sim.SetContents(DISK, 0, m_image.data(), m_image.size());
        DiskAccess& disk = Open(false);
        m_sim.ClearCalls();
        EXPECT_EQ(disk.Verify(strStored, m_strDigest), EngineEnd::Completed) << c.pszName;
        outcome = disk.Outcome();
      } else {
        DiskAccess disk;
        EXPECT_EQ(disk.DigestFile(strStored, m_strDigest), 1) << c.pszName;
        outcome = disk.Outcome();
      }
      EXPECT_EQ(outcome.strImageSha256, Sha256Of(m_image)) << c.pszName << " " << pszRun;
      EXPECT_EQ(outcome.strFileSha256, Sha256sumOf(strStored)) << c.pszName << " " << pszRun;
      EXPECT_EQ(outcome.strFileMd5, Md5sumOf(strStored)) << c.pszName << " " << pszRun;
      // Telling the format and size reads a few pieces more than the file.
      EXPECT_LT(BytesRead(strStored), nStored + 2 * MiB) << c.pszName << " " << pszRun;
    }
  }
}

// A Restore onto a disk smaller than the image stops where the disk ends:
// the rest of the file is not read for its digests, and the run has none
// of the file (nor of the image).
TEST_F(StoredFileDigestsRun, RestoreCutShortReadsNoMoreOfTheFile) {
  const std::string strStored = MakeStored(8 * MiB, "card.img.xz", "xz -k -T1 --block-size=1MiB card.img");
  const std::uint64_t nStored = std::filesystem::file_size(strStored);
  AddDisk(2 * MiB / 512);
  DiskAccess& disk = Open(true);
  EXPECT_EQ(disk.Restore(strStored, m_strDigest), EngineEnd::Completed);
  EXPECT_EQ(DiskBytes(0, 2 * MiB), Bytes(m_image.begin(), m_image.begin() + 2 * MiB));
  const RunOutcome& outcome = disk.Outcome();
  EXPECT_EQ(outcome.strImageSha256, "");
  EXPECT_EQ(outcome.strFileSha256, "");
  EXPECT_EQ(outcome.strFileMd5, "");
  EXPECT_LT(BytesRead(strStored), nStored);
}

// A cancelled MD5 of a compressed image ends with no digest of the file, and
// the file is read no further for one.
TEST_F(StoredFileDigestsRun, CancelledRunReadsNoMoreOfTheFile) {
  const std::string strStored = MakeStored(16 * MiB, "card.img.xz", "xz -k -T1 --block-size=1MiB card.img");
  const std::uint64_t nStored = std::filesystem::file_size(strStored);
  CScriptedMessageBox boxes({IDYES});
  m_host.m_cancelAtPolls = {2};
  DiskAccess disk;
  disk.m_pProgress = &m_host;
  m_sim.ClearCalls();
  EXPECT_EQ(disk.DigestFile(strStored, m_strDigest), 0);
  EXPECT_EQ(disk.Outcome().eEnd, EngineEnd::Cancelled);
  EXPECT_EQ(disk.Outcome().strFileSha256, "");
  EXPECT_EQ(disk.Outcome().strFileMd5, "");
  EXPECT_LT(BytesRead(strStored), nStored);
}

// The MD5 of the file as stored is taken only when asked (a list of MD5
// sums was found); its SHA-256 always, and a raw file's MD5 is the image's.
TEST_F(StoredFileDigestsRun, StoredMd5OnlyWhenAsked) {
  struct Case {
    const char* pszName;
    const char* pszCommand;
    bool bRaw;
  };
  const Case cases[] = {
      {"card.img.gz", "gzip -k card.img", false},
      {"card.img", "true", true},
  };
  for (const Case& c : cases) {
    const std::string strStored = MakeStored(2 * MiB + 9, c.pszName, c.pszCommand);
    DiskAccess disk;
    disk.m_bStoredFileMd5 = false;
    EXPECT_EQ(disk.DigestFile(strStored, m_strDigest), 1) << c.pszName;
    EXPECT_EQ(disk.Outcome().strFileSha256, Sha256sumOf(strStored)) << c.pszName;
    EXPECT_EQ(disk.Outcome().strFileMd5, c.bRaw ? Md5sumOf(strStored) : std::string()) << c.pszName;
  }
}

}  // namespace
