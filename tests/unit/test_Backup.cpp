#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "EngineFixture.h"
#include "imaging/run/EngineEnd.h"
#include "imagefile/ImageReader.h"
#include "imaging/engines/OperationChecks.h"

namespace {

class Backup : public EngineFixture {};

struct ChunkCase {
  std::uint32_t nSectors;
  Positions positions;
  std::vector<std::size_t> writes;  // image writes, in bytes
  const char* pszDone;
};

TEST_F(Backup, CopiesEveryChunkInOrderAndHandsBackTheDigest) {
  const ChunkCase cases[] = {
      {0, {}, {}, "Reading has completed. 0.0MByte"},
      {100, {100}, {51200}, "Reading has completed. 0.0MByte"},
      {250, {100, 200, 250}, {51200, 51200, 25600}, "Reading has completed. 0.1MByte"},
  };
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(c.nSectors);
    CCaseRow row(m_sim, c.nSectors, 512);
    row.m_simDisk.bPattern = true;
    ASSERT_EQ(row.Open(false), 0);

    const EngineEnd end = row.m_disk.Backup(m_strImage, row.m_strDigest);

    EXPECT_EQ(row.m_host.Ranges(), Positions{c.nSectors});
    EXPECT_EQ(row.m_host.Positions(), c.positions);
    EXPECT_EQ(TransferSizes(row.m_sim, SimCallKind::WriteFileAt), c.writes);
    const Bytes image = ReadImage();
    EXPECT_EQ(image, row.m_sim.Contents(DISK, 0, std::size_t{c.nSectors} * 512));
    EXPECT_EQ(row.m_strDigest, Md5Hex(image));
    EXPECT_EQ(row.m_host.LastCaption(), c.pszDone);
    EXPECT_EQ(end, EngineEnd::Completed);
  }
}

TEST_F(Backup, RunningCaptionsCountFullWidthMegabytes) {
  AddDisk(250, 4096).bPattern = true;
  Open(false).BackupToFile(m_strImage, m_strDigest);
  EXPECT_EQ(m_host.Captions(), (Strings{"reading (0.4MB/1.0MB) ESC:Cancel", "reading (0.8MB/1.0MB) ESC:Cancel",
                                        "reading (1.0MB/1.0MB) ESC:Cancel", "Reading has completed. 1.0MByte"}));
  // Caption, then position, then the cancel poll, after every chunk.
  EXPECT_EQ(m_host.Sequence(), "R C P ? C P ? C P ? C");
}

TEST_F(Backup, ReplacesALongerOldImage) {
  WriteImage(Bytes(300 * 512, 0x11));
  AddDisk(250).bPattern = true;
  Open(false).BackupToFile(m_strImage, m_strDigest);
  EXPECT_EQ(ReadImage(), DiskBytes(0, 250 * 512));
}

struct CancelCase {
  std::set<int> polls;
  std::size_t nImageBytes;
  const char* pszCaption;
  bool bPattern = true;  // false: an empty (all-zero) disk, stored as holes
};

TEST_F(Backup, CancelKeepsTheChunksCopiedAndNoDigest) {
  const CancelCase cases[] = {
      {{1}, 100 * 4096, "cancelled(0.4MB)"},
      {{3}, 250 * 4096, "cancelled(1.0MB)"},  // confirmed after the last chunk
      {{2}, 200 * 4096, "cancelled(0.8MB)", false},
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.pszCaption);
    CCaseRow row(m_sim, 250, 4096, {IDYES});
    row.m_simDisk.bPattern = c.bPattern;
    ASSERT_EQ(row.Open(false), 0);
    row.m_host.m_cancelAtPolls = c.polls;

    const EngineEnd end = row.m_disk.Backup(m_strImage, row.m_strDigest);

    EXPECT_EQ(row.m_host.LastCaption(), c.pszCaption);
    EXPECT_EQ(row.m_strDigest, UNTOUCHED);
    EXPECT_EQ(ReadImage(), row.m_sim.Contents(DISK, 0, c.nImageBytes));
    ASSERT_EQ(row.m_boxes.m_asked.size(), 1u);
    EXPECT_EQ(row.m_boxes.m_asked[0].first, "Do you want to quit reading");
    EXPECT_EQ(end, EngineEnd::Cancelled);
  }
}

// Runs strCommand with the shell in dir; its exit status.
int ShellIn(const std::filesystem::path& dir, const std::string& strCommand) {
  return std::system(("cd '" + dir.string() + "' && " + strCommand).c_str());
}

// A cancelled compressed Backup (a confirmed cancel, or a stop signal of
// vodrak-cli, which ends the run alike) leaves a file that the format's
// own tool finds sound and that holds exactly the chunks copied before the
// question: the compressor's stream is ended, not cut off. The cancels fall
// early in a zstd image's first frame, late in it (the compressor has
// written part of the frame out by then) and into its second frame.
TEST_F(Backup, CancelledCompressedImagesAreSoundAndHoldTheChunksCopied) {
  struct Format {
    const char* pszName;
    const char* pszTest;    // the tool's own check of the file
    const char* pszDecode;  // the tool's decoding of the file to standard output
    std::vector<int> polls; // the cancel is confirmed at each of these polls in turn
  };
  // 40 MiB in chunks of 400 KiB: a zstd image of two frames.
  constexpr std::uint32_t SECTORS = 10240;
  const Format formats[] = {
      {"image.img.zst", "zstd -q -t", "zstd -q -dc", {1, 79, 90}},
      {"image.img.xz", "xz -t", "xz -dc", {1, 25}},
      {"image.img.gz", "gzip -t", "gzip -dc", {1, 25}},
      {"image.img.bz2", "bzip2 -t", "bzip2 -dc", {1, 25}},
      {"image.img.zip", "unzip -tq", "unzip -p", {1, 25}},
  };
  for (const Format& f : formats) {
    for (const int nPoll : f.polls) {
      SCOPED_TRACE(::testing::Message() << f.pszName << ", cancelled after chunk " << nPoll);
      const std::string strPath = (m_dir / f.pszName).string();
      CCaseRow row(m_sim, SECTORS, 4096, {IDYES});
      row.m_simDisk.bPattern = true;
      ASSERT_EQ(row.Open(false), 0);
      row.m_host.m_cancelAtPolls = {nPoll};

      EXPECT_EQ(row.m_disk.Backup(strPath, row.m_strDigest), EngineEnd::Cancelled);

      EXPECT_EQ(ShellIn(m_dir, std::string(f.pszTest) + " " + f.pszName + " > /dev/null"), 0);
      EXPECT_EQ(ShellIn(m_dir, std::string(f.pszDecode) + " " + f.pszName + " > decoded"), 0);
      Bytes decoded(std::filesystem::file_size(m_dir / "decoded"));
      std::ifstream(m_dir / "decoded", std::ios::binary)
          .read(reinterpret_cast<char*>(decoded.data()), static_cast<std::streamsize>(decoded.size()));
      const std::size_t nCopied = std::size_t{100} * 4096 * static_cast<std::size_t>(nPoll);
      EXPECT_EQ(decoded.size(), nCopied);
      EXPECT_TRUE(decoded == row.m_sim.Contents(DISK, 0, nCopied));
      // The sizes the file records are those of what it holds.
      CImageReader reader;
      EXPECT_EQ(reader.Open(strPath), 0) << reader.Failure().strDetail;
      EXPECT_EQ(reader.Size(), nCopied);
      std::filesystem::remove(strPath);
    }
  }
}

TEST_F(Backup, CancelAnsweredNoGoesOn) {
  AddDisk(250).bPattern = true;
  m_host.m_cancelAtPolls = {1};
  CScriptedMessageBox boxes({IDNO});
  Open(false).BackupToFile(m_strImage, m_strDigest);
  EXPECT_EQ(m_host.LastCaption(), "Reading has completed. 0.1MByte");
  EXPECT_EQ(m_strDigest, Md5Hex(DiskBytes(0, 250 * 512)));
}

struct FailureCase {
  const char* pszName;
  void (*script)(SimDeviceSeam&, SimDisk&, const std::string&);
  const char* pszCaption;
  std::size_t nImageBytes;  // what the image holds afterwards
  int nBoxError;            // the system error shown in a box first; 0: no box
};

TEST_F(Backup, FailuresShowTheirCaptionAndTheMegabytesBefore) {
  const FailureCase cases[] = {
      {"disk read fails in the second chunk",
       [](SimDeviceSeam&, SimDisk& d, const std::string&) { d.nReadFailAt = 150 * 4096; },
       "Error at reading(0.4MB)", 100 * 4096, 0},
      {"disk ends early", [](SimDeviceSeam&, SimDisk& d, const std::string&) { d.nEndsAt = 150 * 4096; },
       "Error at reading(0.4MB)", 100 * 4096, 0},
      {"image write fails in the third chunk",
       [](SimDeviceSeam& s, SimDisk&, const std::string& p) { s.FileFaults(p).nWriteFailAt = 230 * 4096; },
       "Error at writing(0.8MB)", 230 * 4096, ENOSPC},
      // Every chunk was written, but the image never reached storage: the
      // run is no success, and nothing counts as stored.
      {"forcing the image to storage fails",
       [](SimDeviceSeam& s, SimDisk&, const std::string& p) { s.FileFaults(p).nSyncError = EIO; },
       "Error at writing(0.0MB)", 250 * 4096, EIO},
      {"closing the image fails",
       [](SimDeviceSeam& s, SimDisk&, const std::string& p) { s.FileFaults(p).nCloseError = EDQUOT; },
       "Error at writing(0.0MB)", 250 * 4096, EDQUOT},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    CCaseRow row(m_sim);
    row.m_simDisk.bPattern = true;
    c.script(row.m_sim, row.m_simDisk, m_strImage);
    ASSERT_EQ(row.Open(false), 0);

    const EngineEnd end = row.m_disk.Backup(m_strImage, row.m_strDigest);

    EXPECT_EQ(row.m_host.LastCaption(), c.pszCaption);
    EXPECT_EQ(row.m_strDigest, UNTOUCHED);
    if (c.nBoxError == 0) {
      EXPECT_TRUE(row.m_boxes.m_asked.empty());  // a failed read shows only its caption
    } else {
      EXPECT_EQ(row.m_boxes.m_asked, (std::vector<std::pair<std::string, unsigned>>{
                                         {row.m_sim.ErrorText(c.nBoxError), MB_OK | MB_ICONHAND}}));
    }
    const Bytes image = ReadImage();
    EXPECT_EQ(image.size(), c.nImageBytes);
    EXPECT_EQ(end, EngineEnd::Failed);
  }
}

TEST_F(Backup, ShortReadsAreContinuedNotPaddedWithGarbage) {
  SimDisk& disk = AddDisk(250);
  disk.bPattern = true;
  disk.nShortReadAt = 1000;
  Open(false).BackupToFile(m_strImage, m_strDigest);
  EXPECT_EQ(ReadImage(), DiskBytes(0, 250 * 512));
  EXPECT_EQ(m_strDigest, Md5Hex(DiskBytes(0, 250 * 512)));
}

TEST_F(Backup, OldImageThatCannotBeDeletedIsReportedAndNothingRuns) {
  WriteImage(Bytes(512, 0x22));
  AddDisk(250);
  m_sim.FileFaults(m_strImage).nRemoveError = EACCES;
  CScriptedMessageBox boxes;
  const EngineEnd end = Open(false).Backup(m_strImage, m_strDigest);
  ASSERT_EQ(boxes.m_asked.size(), 1u);
  EXPECT_EQ(boxes.m_asked[0].first, m_sim.ErrorText(EACCES) + "\n" + m_strImage);
  EXPECT_EQ(boxes.m_asked[0].second, unsigned{MB_OK | MB_ICONHAND});
  EXPECT_TRUE(m_host.m_events.empty());
  EXPECT_EQ(ReadImage(), Bytes(512, 0x22));
  EXPECT_EQ(end, EngineEnd::NotStarted);
}

TEST_F(Backup, DeviceOrPipeInPlaceOfTheImageIsNeverReplaced) {
  const std::string strPipe = (m_dir / "pipe").string();
  ASSERT_EQ(::mkfifo(strPipe.c_str(), 0600), 0);
  AddDisk(250);
  CScriptedMessageBox boxes;
  const EngineEnd end = Open(false).Backup(strPipe, m_strDigest);
  ASSERT_EQ(boxes.m_asked.size(), 1u);
  EXPECT_EQ(boxes.m_asked[0].first, m_sim.ErrorText(EPERM) + "\n" + strPipe);
  EXPECT_TRUE(std::filesystem::is_fifo(strPipe));
  EXPECT_EQ(end, EngineEnd::NotStarted);
}

// The engine itself never writes a raw image under a name that promises a
// compressed one, whoever calls it.
TEST_F(Backup, ANameOfAFormatNotWrittenGetsNoImage) {
  AddDisk(250);
  CScriptedMessageBox boxes;
  const std::string strPath = (m_dir / "card.img.lz4").string();
  const EngineEnd end = Open(false).Backup(strPath, m_strDigest);
  ASSERT_EQ(boxes.m_asked.size(), 1u);
  EXPECT_EQ(boxes.m_asked[0].first, FormatNotWrittenText() + "\n" + strPath);
  EXPECT_FALSE(std::filesystem::exists(strPath));
  EXPECT_TRUE(m_host.m_events.empty());
  EXPECT_EQ(end, EngineEnd::NotStarted);
}

TEST_F(Backup, ImageThatCannotBeCreatedSaysWhy) {
  AddDisk(250);
  CScriptedMessageBox boxes;
  const std::string strPath = (m_dir / "missing" / "image.vrk").string();
  const EngineEnd end = Open(false).Backup(strPath, m_strDigest);
  EXPECT_EQ(boxes.m_asked, (std::vector<std::pair<std::string, unsigned>>{
                               {m_sim.ErrorText(ENOENT) + "\n" + strPath, MB_OK | MB_ICONHAND}}));
  EXPECT_TRUE(m_host.m_events.empty());
  EXPECT_EQ(m_strDigest, UNTOUCHED);
  EXPECT_EQ(end, EngineEnd::NotStarted);
}

// A second Backup to the path of a running one: the running one's image is
// neither deleted nor truncated, and the second says why it does not start.
TEST_F(Backup, ImageAnotherRunHoldsIsLeftWhole) {
  WriteImage(Bytes(512, 0x33));
  const int fdHeld = ::open(m_strImage.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fdHeld, 0);
  ASSERT_EQ(::flock(fdHeld, LOCK_EX | LOCK_NB), 0);
  struct stat before {};
  ASSERT_EQ(::stat(m_strImage.c_str(), &before), 0);
  AddDisk(250);
  CScriptedMessageBox boxes;
  const EngineEnd end = Open(false).Backup(m_strImage, m_strDigest);
  EXPECT_EQ(boxes.m_asked, (std::vector<std::pair<std::string, unsigned>>{
                               {LoadMessage(149, "IMAGE_IN_USE") + "\n" + m_strImage, MB_OK | MB_ICONHAND}}));
  struct stat after {};
  ASSERT_EQ(::stat(m_strImage.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadImage(), Bytes(512, 0x33));
  EXPECT_EQ(end, EngineEnd::NotStarted);
  ::close(fdHeld);
}

// A link at the image path is replaced by the image; what it pointed to,
// existing or not, is never written or created.
TEST_F(Backup, LinkAtTheImagePathIsReplacedNotFollowed) {
  const std::string strTarget = (m_dir / "elsewhere.vrk").string();
  for (const bool bTargetExists : {true, false}) {
    SCOPED_TRACE(bTargetExists ? "link to a file" : "dangling link");
    std::filesystem::remove(strTarget);
    std::filesystem::remove(m_strImage);
    if (bTargetExists) {
      std::ofstream(strTarget, std::ios::binary) << "keep";
    }
    std::filesystem::create_symlink(strTarget, m_strImage);
    CCaseRow row(m_sim, 250, 512);
    row.m_simDisk.bPattern = true;
    ASSERT_EQ(row.Open(false), 0);
    const EngineEnd end = row.m_disk.Backup(m_strImage, row.m_strDigest);
    EXPECT_EQ(end, EngineEnd::Completed);
    EXPECT_FALSE(std::filesystem::is_symlink(m_strImage));
    EXPECT_EQ(ReadImage(), row.m_sim.Contents(DISK, 0, 250 * 512));
    EXPECT_EQ(std::filesystem::exists(strTarget), bTargetExists);
    if (bTargetExists) {
      EXPECT_EQ(std::filesystem::file_size(strTarget), 4u);
    }
  }
}

}  // namespace
