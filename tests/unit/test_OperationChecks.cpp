/*
 * Tests the checks made before a backup, restore, verify or fill starts. Each Check function takes
 * the chosen disk and image name as a COperationInput, may show notices or questions, returns
 * Refused, Declined or GoOn, and describes the operation in a COperation when the result is GoOn.
 * CScriptedMessageBox gives the scripted answers in order and records each text and style shown,
 * so each test compares the whole dialogue. SetUp installs a SimDeviceSeam through SetDeviceSeam
 * to answer device and file calls, which lets tests hold a file open, mark the disk a file is
 * stored on and count disk opens.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/Messages.h"
#include "app/UiLanguage.h"
#include "tests/support/SimDeviceSeam.h"
#include "imaging/engines/OperationChecks.h"
#include "RecordingHost.h"

namespace {

// Every question uses this Yes/No style; notices that only inform use MB_OK.
constexpr unsigned QUESTION = MB_YESNO | MB_ICONEXCLAMATION;
// 1 << 20 is 1048576 bytes.
constexpr std::uint64_t MIB = 1 << 20;

using Boxes = std::vector<std::pair<std::string, unsigned>>;

// Expected texts are the English catalogue entries, since SetUp selects English and turns file
// overrides off.
const char* const SELECT_DISK = "select a disk";
const char* const SELECT_FILE = "Select a target image file.";
const char* const OVERWRITE = "The image file already exists.\nDo you want to replace the existing file?";
const char* const START = "Writes a image file to the disk you selected. Do you agree with that?";
const char* const VERIFY = "tart Verifying a image file and the disk you selected. Do you agree with that?";
const char* const TOO_BIG =
    "The size of the image file exceeds the size of the selected disk.\nDo you agree with that.";
const char* const TOO_SMALL =
    "The size of the image file you selected is smaller than the size of the disk you selected.\n"
    "Do you agree with that.";

class OperationChecks : public ::testing::Test {
protected:
  // The directory name carries the process id, so concurrent runs of the binary do not share it.
  // remove_all first clears anything an earlier run left.
  void SetUp() override {
    SetUiLanguage(UiLanguage::English);
    g_bIniMessages = 0;
    SetDeviceSeam(&m_sim);
    m_dir = std::filesystem::temp_directory_path() / ("vodrak_checks_" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override {
    // The seam is uninstalled before files are removed, so no test leaves its simulator installed.
    SetDeviceSeam(nullptr);
    std::filesystem::remove_all(m_dir);
  }
  // An image of nBytes in the test directory; returns the input naming it.
  COperationInput WithImage(std::uint64_t nBytes, std::uint64_t nDiskSize = 4 * MIB) {
    // The file is created empty and resize_file gives it nBytes without writing data. The input
    // names disk 3 with nDiskSize and the file image.vrk in the test directory.
    const std::string strPath = (m_dir / "image.vrk").string();
    { std::ofstream create(strPath); }
    std::filesystem::resize_file(strPath, nBytes);
    return COperationInput{3, nDiskSize, m_dir.string(), "image.vrk"};
  }
  // Names a file that is never created.
  COperationInput Missing() const { return COperationInput{3, 4 * MIB, m_dir.string(), "missing.vrk"}; }

  SimDeviceSeam m_sim;
  std::filesystem::path m_dir;
};

// An empty directory gives the name alone, a trailing slash is not doubled, and a non-empty
// directory with an empty name still ends in a slash.
TEST_F(OperationChecks, ImagePathJoinsDirectoryAndName) {
  EXPECT_EQ(BuildImagePath("", "a.vrk"), "a.vrk");
  EXPECT_EQ(BuildImagePath("/tmp", "a.vrk"), "/tmp/a.vrk");
  EXPECT_EQ(BuildImagePath("/tmp/", "a.vrk"), "/tmp/a.vrk");
  EXPECT_EQ(BuildImagePath("/tmp", ""), "/tmp/");
  EXPECT_EQ(BuildImagePath("", ""), "");
}

// Only exactly two characters, "00" or "FF" in any case, give 0x00 or 0xFF. Anything else,
// including a path ending in FF, gives -1.
TEST_F(OperationChecks, FillNamesInEitherCase) {
  const std::pair<const char*, int> cases[] = {
      {"00", 0x00}, {"FF", 0xFF}, {"ff", 0xFF}, {"fF", 0xFF}, {"Ff", 0xFF}, {"0", -1},
      {"000", -1},  {"./00", -1}, {"FF ", -1},  {"fg", -1},   {"", -1},     {"/x/FF", -1},
  };
  for (const auto& [pszName, nValue] : cases) EXPECT_EQ(FillValueOf(pszName), nValue) << pszName;
}

TEST_F(OperationChecks, NoDiskChosenIsRefusedFirst) {
  COperationInput in = WithImage(MIB);
  in.nSelDiskNumber = -1;
  // -1 means no disk is chosen. Each check shows only SELECT_DISK, and the three Yes answers left
  // unused show that no question follows.
  for (auto check : {CheckBackup, CheckRestore, CheckVerify}) {
    CScriptedMessageBox boxes({IDYES, IDYES, IDYES});
    COperation op;
    EXPECT_EQ(check(in, op), Decision::Refused);
    EXPECT_EQ(boxes.m_asked, (Boxes{{SELECT_DISK, MB_OK}}));
  }
}

TEST_F(OperationChecks, BackupAsksBeforeReplacingAnImage) {
  {
    CScriptedMessageBox boxes;
    COperation op;
    // op then holds the directory joined with the name.
    EXPECT_EQ(CheckBackup(Missing(), op), Decision::GoOn);  // a new file: no question
    EXPECT_TRUE(boxes.m_asked.empty());
    EXPECT_EQ(op.nKind, COperation::Backup);
    EXPECT_EQ(op.strImagePath, (m_dir / "missing.vrk").string());
  }
  {
    CScriptedMessageBox boxes;
    COperation op;
    // An empty directory and name are refused with SELECT_FILE.
    EXPECT_EQ(CheckBackup(COperationInput{3, MIB, "", ""}, op), Decision::Refused);
    EXPECT_EQ(boxes.m_asked, (Boxes{{SELECT_FILE, MB_OK}}));
  }
  const COperationInput existing = WithImage(MIB);
  // The same existing file is asked about for each answer; No gives Declined, not Refused.
  for (const int nAnswer : {IDNO, IDYES}) {
    CScriptedMessageBox boxes({nAnswer});
    COperation op;
    EXPECT_EQ(CheckBackup(existing, op), nAnswer == IDYES ? Decision::GoOn : Decision::Declined);
    EXPECT_EQ(boxes.m_asked, (Boxes{{OVERWRITE, QUESTION}}));
  }
}

// A name that ends like a compressed file this program does not write is
// refused with the formats it writes, before any question: an existing file
// of that name is neither asked about nor touched. The formats it writes
// go on.
TEST_F(OperationChecks, BackupRefusesANameOfAFormatItDoesNotWrite) {
  // The notice is this text, a newline, then the full path.
  const std::string strText =
      "The image file's name ends like a compressed file or archive of a kind this program does not write. "
      "Backup writes these compressed formats, told by the name's ending, and a raw image under any other "
      "name: zstd (.zst), xz (.xz), gzip (.gz), bzip2 (.bz2), zip (.zip)";
  // The four-byte file shows, through the size check after the loop, that refusing a name leaves
  // an existing file as it was.
  std::ofstream(m_dir / "card.img.7z") << "keep";
  for (const char* pszName : {"card.img.lz4", "card.img.7z", "card.img.lzma", "card.tar.gz"}) {
    SCOPED_TRACE(pszName);
    CScriptedMessageBox boxes({IDYES});
    COperation op;
    EXPECT_EQ(CheckBackup(COperationInput{3, MIB, m_dir.string(), pszName}, op), Decision::Refused);
    EXPECT_EQ(boxes.m_asked, (Boxes{{strText + "\n" + (m_dir / pszName).string(), MB_OK}}));
  }
  EXPECT_EQ(std::filesystem::file_size(m_dir / "card.img.7z"), 4u);
  // These names do not exist and no answers are scripted, so they go on without a question.
  for (const char* pszName : {"card.img.bz2", "card.img.zip", "card.img"}) {
    CScriptedMessageBox boxes;
    COperation op;
    EXPECT_EQ(CheckBackup(COperationInput{3, MIB, m_dir.string(), pszName}, op), Decision::GoOn) << pszName;
  }
}

TEST_F(OperationChecks, RestoreAsksAboutSizesThenStart) {
  struct Case {
    const char* pszName;
    std::uint64_t nImage;
    std::uint64_t nDisk;
    std::deque<int> answers;
    Decision decision;
    Boxes boxes;
  };
  // Sizes of 100.0 and above follow their word without a blank, 10.0 to
  // 99.9 after one, smaller ones after two.
  const Case cases[] = {
      {"same size", 4 * MIB, 4 * MIB, {IDYES}, Decision::GoOn, {{START, QUESTION}}},
      {"larger", 200 * MIB, 4 * MIB, {IDYES, IDYES}, Decision::GoOn,
       {{std::string(TOO_BIG) + "\ndisk  4.0MByte ← file200.0MByte", QUESTION}, {START, QUESTION}}},
      {"smaller", 52 * MIB / 10, 12 * MIB, {IDYES, IDYES}, Decision::GoOn,
       {{std::string(TOO_SMALL) + "\ndisk 12.0MByte ← file  5.2MByte", QUESTION}, {START, QUESTION}}},
      {"smaller, No", MIB / 2, 4 * MIB, {IDNO}, Decision::Declined,
       {{std::string(TOO_SMALL) + "\ndisk  4.0MByte ← file  0.5MByte", QUESTION}}},
      {"same size, start No", 4 * MIB, 4 * MIB, {IDNO}, Decision::Declined, {{START, QUESTION}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    // 52 * MIB / 10 is 5452595 bytes in integer arithmetic, which shows as 5.2 MByte. A No at the
    // size question ends as Declined without asking the start question.
    const COperationInput in = WithImage(c.nImage, c.nDisk);
    CScriptedMessageBox boxes(c.answers);
    COperation op;
    EXPECT_EQ(CheckRestore(in, op), c.decision);
    EXPECT_EQ(boxes.m_asked, c.boxes);
    if (c.decision == Decision::GoOn) {
      EXPECT_EQ(op.nKind, COperation::Restore);
      EXPECT_EQ(op.strImagePath, (m_dir / "image.vrk").string());
    }
  }
}

TEST_F(OperationChecks, RestoreFillNameAsksOnlyStart) {
  // With no directory these names become a Fill with no file to check. The fill byte follows the
  // name: 0x00 for "00", 0xFF for either case of "ff".
  for (const char* pszName : {"ff", "FF", "00"}) {
    SCOPED_TRACE(pszName);
    CScriptedMessageBox boxes({IDYES});
    COperation op;
    EXPECT_EQ(CheckRestore(COperationInput{3, 4 * MIB, "", pszName}, op), Decision::GoOn);
    EXPECT_EQ(boxes.m_asked, (Boxes{{START, QUESTION}}));
    EXPECT_EQ(op.nKind, COperation::Fill);
    EXPECT_EQ(op.nFillValue, pszName[0] == '0' ? 0x00 : 0xFF);
  }
  // With a directory the name is a file in it, here a missing one.
  CScriptedMessageBox boxes({IDYES});
  COperation op;
  // With a directory, "ff" is looked up as a file there; it does not exist, so the check refuses.
  EXPECT_EQ(CheckRestore(COperationInput{3, 4 * MIB, m_dir.string(), "ff"}, op), Decision::Refused);
  EXPECT_EQ(boxes.m_asked, (Boxes{{SELECT_FILE, MB_OK}}));
}

TEST_F(OperationChecks, RestoreOfAMissingImageIsRefused) {
  CScriptedMessageBox boxes({IDYES});
  COperation op;
  EXPECT_EQ(CheckRestore(Missing(), op), Decision::Refused);
  EXPECT_EQ(boxes.m_asked, (Boxes{{SELECT_FILE, MB_OK}}));
}

TEST_F(OperationChecks, VerifyRefusesALargerImageAndAsksAboutASmallerOne) {
  struct Case {
    const char* pszName;
    std::uint64_t nImage;
    std::deque<int> answers;
    Decision decision;
    Boxes boxes;
  };
  // A larger image is refused outright with a notice that carries no size line. A smaller one is
  // asked about with "::" between the sizes instead of the arrow used by restore.
  const Case cases[] = {
      {"larger", 5 * MIB, {IDYES}, Decision::Refused, {{TOO_BIG, MB_OK}}},
      {"smaller", MIB, {IDYES, IDYES}, Decision::GoOn,
       {{std::string(TOO_SMALL) + "\ndisk  4.0MByte :: file  1.0MByte", QUESTION}, {VERIFY, QUESTION}}},
      {"same size", 4 * MIB, {IDYES}, Decision::GoOn, {{VERIFY, QUESTION}}},
      {"same size, No", 4 * MIB, {IDNO}, Decision::Declined, {{VERIFY, QUESTION}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    const COperationInput in = WithImage(c.nImage);
    CScriptedMessageBox boxes(c.answers);
    COperation op;
    EXPECT_EQ(CheckVerify(in, op), c.decision);
    EXPECT_EQ(boxes.m_asked, c.boxes);
    if (c.decision == Decision::GoOn) {
      EXPECT_EQ(op.nKind, COperation::Verify);
    }
  }
}

TEST_F(OperationChecks, VerifyOfAMissingImageIsRefusedEvenForAFillName) {
  // Verify always needs an image file, so "00" with no directory is a missing file, not a fill.
  for (const COperationInput& in : {Missing(), COperationInput{3, 4 * MIB, "", "00"}}) {
    CScriptedMessageBox boxes({IDYES});
    COperation op;
    EXPECT_EQ(CheckVerify(in, op), Decision::Refused);
    EXPECT_EQ(boxes.m_asked, (Boxes{{SELECT_FILE, MB_OK}}));
  }
}

TEST_F(OperationChecks, ImageHeldByAnotherProgramCountsAsSizeZero) {
  const COperationInput in = WithImage(MIB);
  const std::string strPath = BuildImagePath(in.strTargetPath, in.strTargetFile);
  // While the simulator holds the file open through OpenFile, ImageFileSize reports 0 instead of
  // the file's 1 MiB.
  EXPECT_EQ(ImageFileSize(strPath), MIB);
  OsHandle hHeld = NO_HANDLE;
  ASSERT_EQ(m_sim.OpenFile(strPath, FileMode::ReadExisting, hHeld), 0);
  EXPECT_EQ(ImageFileSize(strPath), 0u);
  m_sim.Close(hHeld);
}

// What is no regular file is no image: refused, with the path, before any
// question and before any disk is opened; a pipe would hang the run, a
// device would read as anything.
TEST_F(OperationChecks, RestoreAndVerifyRefuseWhatIsNoRegularFile) {
  const std::string strFifo = (m_dir / "fifo").string();
  ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
  const std::string strLink = (m_dir / "null-link").string();
  std::filesystem::create_symlink("/dev/null", strLink);
  const std::string NOT_FILE = LoadMessage(150, "IMAGE_NOT_FILE");
  // The device, the pipe, the link that leads to the device and the directory are each passed as a
  // full path with an empty directory. Every one is refused by both checks with IMAGE_NOT_FILE and
  // the path.
  for (const std::string& strPath : {std::string("/dev/null"), strFifo, strLink, m_dir.string()}) {
    for (auto check : {CheckRestore, CheckVerify}) {
      SCOPED_TRACE(strPath);
      CScriptedMessageBox boxes({IDYES, IDYES, IDYES});
      COperation op;
      EXPECT_EQ(check(COperationInput{3, MIB, "", strPath}, op), Decision::Refused);
      EXPECT_EQ(boxes.m_asked, (Boxes{{NOT_FILE + "\n" + strPath, MB_OK}}));
    }
  }
  // Counted over all eight refusals.
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::OpenDisk), 0);
}

// Restoring an image kept on the disk it would overwrite destroys the image
// while it is read: refused before anything is unmounted.
TEST_F(OperationChecks, RestoreRefusesAnImageStoredOnTheChosenDisk) {
  const COperationInput in = WithImage(4 * MIB);
  const std::string strPath = BuildImagePath(in.strTargetPath, in.strTargetFile);
  for (const int nOnDisk : {in.nSelDiskNumber, in.nSelDiskNumber + 1}) {
    SCOPED_TRACE(nOnDisk);
    // nOnDisk makes the simulator report the disk that stores the image. Only the selected disk is
    // refused; another disk gets the usual start question, and the equal 4 MiB sizes bring no size
    // question.
    m_sim.FileFaults(strPath).nOnDisk = nOnDisk;
    CScriptedMessageBox boxes({IDYES});
    COperation op;
    const bool bSameDisk = nOnDisk == in.nSelDiskNumber;
    EXPECT_EQ(CheckRestore(in, op), bSameDisk ? Decision::Refused : Decision::GoOn);
    const Boxes expected = bSameDisk ? Boxes{{LoadMessage(151, "IMAGE_ON_TARGET_DISK") + "\n" + strPath, MB_OK}}
                                     : Boxes{{START, QUESTION}};
    EXPECT_EQ(boxes.m_asked, expected);
  }
}

// Backup: a device, pipe or socket at the path is never replaced, an image
// another run is writing is left to it, and a link (even a dangling one) is
// an entry to replace, so the user is asked first.
TEST_F(OperationChecks, BackupRefusesWhatItMustNotReplaceAndAsksAboutLinks) {
  const std::string strFifo = (m_dir / "fifo").string();
  ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
  {
    CScriptedMessageBox boxes({IDYES});
    COperation op;
    // A pipe at the backup path is refused with IMAGE_NOT_FILE, not asked about.
    EXPECT_EQ(CheckBackup(COperationInput{3, MIB, m_dir.string(), "fifo"}, op), Decision::Refused);
    EXPECT_EQ(boxes.m_asked, (Boxes{{LoadMessage(150, "IMAGE_NOT_FILE") + "\n" + strFifo, MB_OK}}));
  }
  const COperationInput in = WithImage(MIB);
  const std::string strPath = BuildImagePath(in.strTargetPath, in.strTargetFile);
  OsHandle hHeld = NO_HANDLE;
  // Holding the file open through the simulator makes the backup check treat the image as in use
  // by another run.
  ASSERT_EQ(m_sim.OpenFile(strPath, FileMode::ReadExisting, hHeld), 0);
  {
    CScriptedMessageBox boxes({IDYES});
    COperation op;
    EXPECT_EQ(CheckBackup(in, op), Decision::Refused);
    EXPECT_EQ(boxes.m_asked, (Boxes{{LoadMessage(149, "IMAGE_IN_USE") + "\n" + strPath, MB_OK}}));
  }
  m_sim.Close(hHeld);
  // The link's target is never created, yet backup still asks before replacing the link.
  std::filesystem::create_symlink(m_dir / "nowhere.vrk", m_dir / "dangling.vrk");
  {
    CScriptedMessageBox boxes({IDNO});
    COperation op;
    EXPECT_EQ(CheckBackup(COperationInput{3, MIB, m_dir.string(), "dangling.vrk"}, op), Decision::Declined);
    EXPECT_EQ(boxes.m_asked, (Boxes{{OVERWRITE, QUESTION}}));
  }
}

}  // namespace
