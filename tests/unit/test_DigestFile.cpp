/*
 * Tests DiskAccess::DigestFile, which reads a file in 1 MiB chunks and reports each chunk to the
 * progress host. On success it returns 1 and puts the MD5 hex digest in its out-string. When the
 * run is cancelled, the file shrinks, or the path cannot be opened, it returns 0 and leaves the
 * string as it was. The fixture makes a folder for each process, points the DiskAccess's
 * m_pProgress at a CRecordingHost, and fills test files with pseudo-random bytes. Results are
 * compared with the md5sum and sha256sum helpers and with the ranges, positions and captions the
 * host recorded.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Messages.h"
#include "app/UiLanguage.h"
#include "device/DeviceSeam.h"
#include "imaging/engines/DiskAccess.h"
#include "imaging/digest/Md5.h"
#include "imaging/run/TransferFrame.h"
#include "RecordingHost.h"
#include "tests/Md5sum.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;
using Positions = std::vector<std::uint32_t>;

constexpr std::uint64_t MiB = 1048576;
// Put in m_strDigest beforehand so a failing run can be seen not to have written it.
const char* const UNTOUCHED = "untouched";

class DigestFile : public ::testing::Test {
protected:
  void SetUp() override {
    SetUiLanguage(UiLanguage::English);
    g_bIniMessages = 0;
    // The process id in the folder name keeps test processes that run at the same time apart.
    m_dir = fs::temp_directory_path() / ("vodrak_digest_" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
    m_disk.m_pProgress = &m_host;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string MakeFile(const std::string& strName, std::uint64_t nBytes) {
    const fs::path path = m_dir / strName;
    std::ofstream file(path, std::ios::binary);
    // An xorshift32 generator, one low byte per step, seeded with the size so files of different
    // sizes hold different bytes.
    std::uint32_t x = 88172645u + static_cast<std::uint32_t>(nBytes);
    for (std::uint64_t i = 0; i < nBytes; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      file.put(static_cast<char>(x));
    }
    return path.string();
  }

  fs::path m_dir;
  CRecordingHost m_host;
  DiskAccess m_disk;
  std::string m_strDigest = UNTOUCHED;
};

TEST_F(DigestFile, WholeFilesInMegabyteChunks) {
  struct Case {
    std::uint64_t nBytes;
    std::uint32_t nRange;
    Positions positions;
    Strings captions;
  };
  // The range is the whole MiB count plus one: 2.5 MiB gives 2 + 1 = 3, and 3 MiB gives 4.
  // Positions count the chunks actually read, rounded up. The caption shows the position as
  // megabytes, so a 1-byte file reads "1.0MB/0.0MB".
  const Case cases[] = {
      {0, 1, {}, {"Reading has completed. 0.0MByte"}},
      {1, 1, {1}, {"reading (1.0MB/0.0MB) ESC:Cancel", "Reading has completed. 0.0MByte"}},
      {5 * MiB / 2,
       3,
       {1, 2, 3},
       {"reading (1.0MB/2.5MB) ESC:Cancel", "reading (2.0MB/2.5MB) ESC:Cancel", "reading (3.0MB/2.5MB) ESC:Cancel",
        "Reading has completed. 2.5MByte"}},
      {3 * MiB,
       4,
       {1, 2, 3},
       {"reading (1.0MB/3.0MB) ESC:Cancel", "reading (2.0MB/3.0MB) ESC:Cancel", "reading (3.0MB/3.0MB) ESC:Cancel",
        "Reading has completed. 3.0MByte"}},
  };
  for (const Case& c : cases) {
    // Assigned in place rather than replaced, so m_disk's pointer to m_host stays valid while each
    // case starts with no recorded events.
    m_host = CRecordingHost();
    const std::string strPath = MakeFile("image" + std::to_string(c.nBytes) + ".vrk", c.nBytes);
    EXPECT_EQ(m_disk.DigestFile(strPath, m_strDigest), 1) << c.nBytes;
    EXPECT_EQ(m_strDigest, Md5sumOf(strPath)) << c.nBytes;
    EXPECT_EQ(m_host.Ranges(), Positions{c.nRange}) << c.nBytes;
    EXPECT_EQ(m_host.Positions(), c.positions) << c.nBytes;
    EXPECT_EQ(m_host.Captions(), c.captions) << c.nBytes;
  }
}

// Beside the MD5, the run keeps the SHA-256 of the image and both digests of
// the file as stored, as sha256sum and md5sum give them: for a compressed
// file these differ from the image's; xz and zip readers look at the file's
// end before its start, gzip, bzip2 and pzstd's files are decoded once to
// be measured before the run, and the file's digests still take it in order.
TEST_F(DigestFile, DigestsOfTheImageAndOfTheFileAsStored) {
  // Five bytes past 3 MiB, so the last chunk is partial.
  const std::string strImage = MakeFile("card.img", 3 * MiB + 5);
  const std::string strImageSha = Sha256sumOf(strImage);
  const std::string strImageMd5 = Md5sumOf(strImage);
  struct Case {
    const char* pszName;
    const char* pszCommand;  // makes the stored file from card.img in the test's folder
  };
  const Case cases[] = {
      {"card.img", ""},
      {"card.img.xz", "xz -k -T1 --block-size=1MiB card.img"},
      {"card.img.gz", "gzip -k card.img"},
      {"card.zip", "zip -q card.zip card.img"},
      {"card.img.bz2", "bzip2 -k card.img"},
      {"card.img.zst", "zstd -q -k card.img"},
      {"card.pzstd.zst", "pzstd -q -1 -p 2 -c card.img > card.pzstd.zst"},
  };
  for (const Case& c : cases) {
    const std::string strStored = (m_dir / c.pszName).string();
    // An empty command means the stored file is card.img itself.
    if (*c.pszCommand != '\0') {
      // Runs in the test folder so each tool writes beside card.img. The -k flags and pzstd's -c
      // keep card.img for the cases after it.
      ASSERT_EQ(std::system(("cd '" + m_dir.string() + "' && " + c.pszCommand).c_str()), 0) << c.pszName;
    }
    ASSERT_EQ(m_disk.DigestFile(strStored, m_strDigest), 1) << c.pszName;
    const RunOutcome& outcome = m_disk.Outcome();
    EXPECT_EQ(outcome.strImageSha256, strImageSha) << c.pszName;
    EXPECT_EQ(outcome.strImageMd5, strImageMd5) << c.pszName;
    EXPECT_EQ(outcome.strFileSha256, Sha256sumOf(strStored)) << c.pszName;
    EXPECT_EQ(outcome.strFileMd5, Md5sumOf(strStored)) << c.pszName;
  }
}

TEST_F(DigestFile, CancelAfterTheSecondChunk) {
  // The host asks to cancel at its second poll and the box answers yes, so reading stops after
  // chunk 2.
  CScriptedMessageBox boxes({IDYES});
  m_host.m_cancelAtPolls = {2};
  EXPECT_EQ(m_disk.DigestFile(MakeFile("big.vrk", 5 * MiB), m_strDigest), 0);
  EXPECT_EQ(m_strDigest, UNTOUCHED);
  EXPECT_EQ(m_host.LastCaption(), "cancelled(2.0MB)");
  EXPECT_EQ(m_host.Positions(), (Positions{1, 2}));
  ASSERT_EQ(boxes.m_asked.size(), 1u);
  EXPECT_EQ(boxes.m_asked[0].first, "Do you want to quit reading");
}

// Cuts the image file short once the first chunk has been read.
class CShrinkingHost : public CRecordingHost {
public:
  std::string m_strPath;
  // The first poll comes after the first chunk. Cutting the file to 1.5 MiB there leaves it
  // shorter than the 3 MiB measured before the run.
  bool PollCancel(const std::string& strQuestion) override {
    if (m_nPolls == 0) ::truncate(m_strPath.c_str(), off_t(3 * MiB / 2));
    return CRecordingHost::PollCancel(strQuestion);
  }
};

TEST_F(DigestFile, FileThatShrinksWhileReadIsAFailure) {
  CShrinkingHost host;
  host.m_strPath = MakeFile("shrinks.vrk", 3 * MiB);
  m_disk.m_pProgress = &host;
  EXPECT_EQ(m_disk.DigestFile(host.m_strPath, m_strDigest), 0);
  EXPECT_EQ(m_strDigest, UNTOUCHED);
  // The run ends silently: the last running caption stays.
  EXPECT_EQ(host.LastCaption(), "reading (1.0MB/3.0MB) ESC:Cancel");
  // Only the first chunk is reported before the short read ends the run.
  EXPECT_EQ(host.Positions(), Positions{1});
}

TEST_F(DigestFile, NothingToDigestGivesZeroAndSendsNothing) {
  const fs::path fifo = m_dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string strHeld = MakeFile("held.vrk", 10);
  OsHandle hHeld = NO_HANDLE;  // held by another run: its exclusive lock refuses us
  ASSERT_EQ(GetDeviceSeam().OpenFile(strHeld, FileMode::ReadExisting, hHeld), 0);

  // Each path must be refused before any progress is reported.
  const std::string cases[] = {
      "",
      (m_dir / "missing.vrk").string(),
      m_dir.string(),                           // a directory
      fifo.string(),                            // opening it would wait for a writer
      "/dev/null",                              // a device
      "/" + std::string(5000, 'a') + ".vrk",    // beyond what the system accepts
      strHeld,
  };
  for (const std::string& strPath : cases) {
    m_host = CRecordingHost();
    EXPECT_EQ(m_disk.DigestFile(strPath, m_strDigest), 0) << strPath.substr(0, 80);
    EXPECT_EQ(m_strDigest, UNTOUCHED);
    // No range, position or caption is sent, so each failure comes before the run starts.
    EXPECT_TRUE(m_host.m_events.empty()) << strPath.substr(0, 80);
  }
  GetDeviceSeam().Close(hHeld);
}

TEST_F(DigestFile, PathsLongerThan260CharactersWork) {
  fs::path dir = m_dir;
  // Six 50-character folders push the full path past 300 characters.
  for (int i = 0; i < 6; ++i) dir /= std::string(50, char('a' + i));
  fs::create_directories(dir);
  const std::string strPath = (dir / "image.vrk").string();
  std::ofstream(strPath) << "abc";
  ASSERT_GT(strPath.size(), 300u);
  EXPECT_EQ(m_disk.DigestFile(strPath, m_strDigest), 1);
  // The well-known MD5 of "abc".
  EXPECT_EQ(m_strDigest, "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
