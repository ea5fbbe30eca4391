/*
 * Tests DiskAccess::Open, whose arguments are a disk number, a volume name, a lock flag, a
 * messages flag and an accept mode, against a simulated device seam. Open reads the disk's size,
 * sector size and media type. With lock set, it dismounts every volume of that disk, locks the
 * chosen one and takes the disk for writing. The fixture installs m_sim as the seam for each test
 * and removes it afterwards. Tests that need a fresh seam for each case install their own and
 * reinstall m_sim at the end. Boxes are captured by CScriptedMessageBox, whose queued answers act
 * as the user's replies. Error boxes end with "(disk number:E errno in hex h)", so EBUSY (16)
 * shows as "(5:E10h)".
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "RecordingHost.h"
#include "app/Messages.h"
#include "imaging/engines/DiskAccess.h"
#include "tests/support/SimDeviceSeam.h"

namespace {

// The disk number used by every test; it is the "5" in the error codes.
constexpr int DISK = 5;
// 2^32 bytes. The size question is asked only for disks larger than this.
constexpr std::uint64_t FOUR_GIB = 4294967296ULL;

std::string Text(unsigned nId, const char* pszKey) { return LoadMessage(nId, pszKey); }

class DiskAccessOpenTest : public ::testing::Test {
protected:
  DiskAccessOpenTest() { SetDeviceSeam(&m_sim); }
  ~DiskAccessOpenTest() override { SetDeviceSeam(nullptr); }

  // A removable 64 MiB card "sdb" with two partitions.
  SimDisk& Card() {
    // 64 MiB at 512-byte sectors is 131072 sectors, the count the tests expect in m_nSectorCount.
    SimDisk& disk = m_sim.AddDisk(DISK, "sdb", 64 << 20);
    m_sim.AddVolume(DISK, "sdb1", 1);
    m_sim.AddVolume(DISK, "sdb2", 2);
    return disk;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    // Keeps only each box's text, not its style.
    for (const auto& [strText, nStyle] : m_boxes.m_asked) texts.push_back(strText);
    return texts;
  }

  SimDeviceSeam m_sim;
  CScriptedMessageBox m_boxes;
};

TEST_F(DiskAccessOpenTest, WithoutLockNoVolumeIsTouchedAndTheDiskIsReadOnly) {
  Card();
  m_sim.Volume("sdb1").bMounted = true;
  DiskAccess disk;
  // With lock 0, no volume is opened and the disk is opened only for reading, so the mounted
  // volume stays mounted.
  ASSERT_EQ(disk.Open(DISK, "sdb1", 0, 1, 0), 1);
  EXPECT_EQ(disk.m_hVolume, NO_HANDLE);
  EXPECT_TRUE(disk.m_strDrive.empty());
  EXPECT_EQ(disk.m_nDiskNumber, DISK);
  EXPECT_EQ(disk.m_nSectorCount, 131072u);
  EXPECT_EQ(disk.m_nBytesPerSector, 512u);
  EXPECT_EQ(disk.m_nMediaType, RemovableMedia);
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::OpenVolume), 0);
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::DismountDisk), 0);
  EXPECT_FALSE(m_sim.Calls(SimCallKind::OpenDisk).at(0).bWrite);
  EXPECT_TRUE(m_sim.Volume("sdb1").bMounted);
  disk.Close();
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::Close), 1);
  EXPECT_EQ(m_sim.OpenHandleCount(), 0);
  EXPECT_TRUE(m_boxes.m_asked.empty());
}

TEST_F(DiskAccessOpenTest, UnmountedVolumeIsLockedAtAttemptZero) {
  Card();
  DiskAccess disk;
  ASSERT_EQ(disk.Open(DISK, "sdb1", 1, 1, 0), 1);
  EXPECT_EQ(disk.m_bLocked, 1);
  EXPECT_EQ(disk.m_strDrive, "sdb1");
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::OpenVolume), 1);
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::LockVolume), 1);
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::DismountVolume), 1);
  // Checked on a read-only handle first, then taken for writing.
  const std::vector<SimCall> opens = m_sim.Calls(SimCallKind::OpenDisk);
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_FALSE(opens[0].bWrite);
  EXPECT_TRUE(opens[1].bWrite);
  disk.Close();
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::UnlockVolume), 1);
  EXPECT_FALSE(m_sim.Volume("sdb1").bLocked);
  EXPECT_EQ(m_sim.OpenHandleCount(), 0);
  EXPECT_TRUE(m_boxes.m_asked.empty());
}

TEST_F(DiskAccessOpenTest, MountedVolumeIsDismountedThenLockedAtAttemptOne) {
  Card();
  m_sim.Volume("sdb1").bMounted = true;
  DiskAccess disk;
  ASSERT_EQ(disk.Open(DISK, "sdb1", 1, 1, 0), 1);
  EXPECT_EQ(disk.m_bLocked, 1);
  // Two opens and two locks: attempt zero fails on the mounted volume, then attempt one succeeds
  // after the dismount.
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::OpenVolume), 2);
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::LockVolume), 2);
  EXPECT_FALSE(m_sim.Volume("sdb1").bMounted);
  EXPECT_TRUE(m_boxes.m_asked.empty());
}

TEST_F(DiskAccessOpenTest, LockRefusedTwiceGivesOneLockBoxAndKeepsTheVolumeUnlocked) {
  Card();
  // Both lock attempts are refused. Open still succeeds with one box, holding the volume handle
  // unlocked, so Close has nothing to unlock.
  m_sim.Volume("sdb1").nLockRefusals = 2;
  DiskAccess disk;
  ASSERT_EQ(disk.Open(DISK, "sdb1", 1, 1, 0), 1);
  EXPECT_EQ(Texts(), (std::vector<std::string>{Text(145, "ERR_LOCK_DEVICE")}));
  EXPECT_EQ(disk.m_bLocked, 0);
  EXPECT_NE(disk.m_hVolume, NO_HANDLE);
  EXPECT_EQ(disk.m_strDrive, "sdb1");
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::DismountVolume), 2);
  disk.Close();
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::UnlockVolume), 0);
  EXPECT_EQ(disk.m_hVolume, NO_HANDLE);
  EXPECT_EQ(m_sim.OpenHandleCount(), 0);
}

TEST_F(DiskAccessOpenTest, RefusedDismountOfAMountedVolumeKeepsTheDiskUnwritten) {
  Card();
  m_sim.Volume("sdb1").bMounted = true;
  m_sim.Volume("sdb1").nDismountError = EBUSY;
  DiskAccess disk;
  // A refused dismount of a mounted volume shows the unmount and lock boxes for each attempt, then
  // the open error with EBUSY. The disk handle is never taken.
  EXPECT_EQ(disk.Open(DISK, "sdb1", 1, 1, 0), 0);
  const std::string strUnmount = Text(147, "ERR_UNMOUNT_DEVICE");
  EXPECT_EQ(Texts(), (std::vector<std::string>{strUnmount, Text(145, "ERR_LOCK_DEVICE"), strUnmount,
                                               Text(120, "ERR_OPEN_DRIVE") + "(5:E10h)"}));
  EXPECT_EQ(disk.m_hDisk, NO_HANDLE);
  EXPECT_TRUE(m_sim.Volume("sdb1").bMounted);
}

TEST_F(DiskAccessOpenTest, OpenForWritingDismountsEveryVolumeOfTheDiskAndHoldsIt) {
  Card();
  m_sim.AddDisk(9, "sdc", 1 << 20);
  // A mounted volume on another disk, to show that only the opened disk's volumes are dismounted.
  m_sim.AddVolume(9, "sdc", 0, true);
  m_sim.Volume("sdb1").bMounted = true;
  m_sim.Volume("sdb2").bMounted = true;
  {
    DiskAccess disk;
    ASSERT_EQ(disk.Open(DISK, "sdb1", 1, 1, 0), 1);
    EXPECT_FALSE(m_sim.Volume("sdb2").bMounted);
    EXPECT_TRUE(m_sim.Volume("sdc").bMounted);
    // Only the chosen volume is locked; the disk's exclusive hold keeps the
    // others from being mounted again.
    EXPECT_EQ(m_sim.Calls(SimCallKind::LockVolume).back().strTarget, "sdb1");
    // The exclusive hold makes mounting fail with EBUSY. Once the DiskAccess is destroyed, no
    // handles remain and mounting works again.
    EXPECT_EQ(m_sim.Mount("sdb1"), EBUSY);
    EXPECT_EQ(m_sim.Mount("sdb2"), EBUSY);
  }
  EXPECT_EQ(m_sim.OpenHandleCount(), 0);
  EXPECT_EQ(m_sim.Mount("sdb2"), 0);
}

// Each case scripts one failure onto the disk before Open and names the single box that failure
// must show.
struct RefusalCase {
  const char* pszName;
  void (*script)(SimDisk&);
  std::string (*box)();        // the box shown with messages on; empty: none
};

const RefusalCase REFUSALS[] = {
    {"DiskCannotBeOpened", [](SimDisk& d) { d.nOpenError = EACCES; },
     [] {
       // The lambdas call GetDeviceSeam when they run, so the error text comes from the seam
       // installed for that case.
       return Text(120, "ERR_OPEN_DRIVE") + "(5:EDh)\n" + GetDeviceSeam().ErrorText(EACCES) + "\n" +
              Text(148, "NEED_DISK_RIGHTS");
     }},
    {"StaleDiskNumber", [](SimDisk& d) { d.bVanished = true; },
     [] { return Text(120, "ERR_OPEN_DRIVE") + "(5:E13h)"; }},
    {"NoPartitionInformation", [](SimDisk& d) { d.nLengthError = ENOMEDIUM; },
     [] { return Text(121, "ERR_PARTITION_INFO") + "(5:E7Bh)"; }},
    {"NoGeometry", [](SimDisk& d) { d.nGeometryError = EIO; },
     [] { return Text(122, "ERR_SECTORSIZE_INFO") + "(5:E5h)"; }},
    {"SectorSizeZero", [](SimDisk& d) { d.nBytesPerSector = 0; },
     [] { return Text(122, "ERR_SECTORSIZE_INFO") + "(5:E16h)"; }},
    {"FixedDisk", [](SimDisk& d) { d.nMediaType = FixedMedia; },
     [] { return Text(123, "HARDDISK"); }},
    {"UnknownMedia", [](SimDisk& d) { d.nMediaType = 0; },
     [] { return Text(124, "ERR_UNKNOWN_DEVICE"); }},
    {"TwoToThe32Sectors", [](SimDisk& d) { d.nBytes = (1ULL << 32) * 512; },
     [] { return Text(121, "ERR_PARTITION_INFO") + "(5:E4Bh)"; }},
};

TEST_F(DiskAccessOpenTest, EachRefusalShowsItsBoxAndLeavesTheHandlesAsItShould) {
  for (const RefusalCase& test : REFUSALS) {
    SCOPED_TRACE(test.pszName);
    // A fresh seam for each case, so call counts and the scripted failure do not carry over.
    SimDeviceSeam sim;
    SetDeviceSeam(&sim);
    CScriptedMessageBox boxes;
    test.script(sim.AddDisk(DISK, "sdb", 64 << 20));
    SimVolume& volume = sim.AddVolume(DISK, "sdb1", 1, true);
    {
      DiskAccess disk;
      EXPECT_EQ(disk.Open(DISK, "sdb1", 1, 1, 0), 0);
      ASSERT_EQ(boxes.m_asked.size(), 1u);
      EXPECT_EQ(boxes.m_asked[0].first, test.box());
      EXPECT_EQ(boxes.m_asked[0].second, static_cast<unsigned>(MB_OK));
      EXPECT_EQ(disk.m_hDisk, NO_HANDLE);
      EXPECT_EQ(disk.m_hVolume, NO_HANDLE);
    }
    // Refused before any volume was touched: the mount stays as it was.
    EXPECT_TRUE(volume.bMounted);
    // None of the volume or dismount calls is made: each refusal comes while only the disk has
    // been examined.
    for (SimCallKind kind : {SimCallKind::OpenVolume, SimCallKind::LockVolume, SimCallKind::DismountVolume,
                             SimCallKind::DismountDisk})
      EXPECT_EQ(sim.CountCalls(kind), 0);
    EXPECT_EQ(sim.OpenHandleCount(), 0);

    // The same refusal with messages off (the disk list's trial) is silent.
    boxes.m_asked.clear();
    DiskAccess trial;
    // Lock 0 and messages 0, as in a trial open; the refusal still returns 0.
    EXPECT_EQ(trial.Open(DISK, "sdb1", 0, 0, 0), 0);
    EXPECT_TRUE(boxes.m_asked.empty());
  }
  // Reinstalls m_sim because each case's local seam has already been destroyed and must not stay
  // installed.
  SetDeviceSeam(&m_sim);
}

// A write-protected card is not refused when it is opened: the engine's
// first write fails and shows the system's text for it.
TEST_F(DiskAccessOpenTest, WriteProtectedDiskOpensForWritingAndRefusesOnlyTheWrites) {
  Card().bWriteProtected = true;
  m_sim.Volume("sdb1").bMounted = true;
  DiskAccess disk;
  ASSERT_EQ(disk.Open(DISK, "sdb1", 1, 1, 0), 1);
  EXPECT_TRUE(m_boxes.m_asked.empty());
  EXPECT_EQ(disk.m_bLocked, 1);
  EXPECT_FALSE(m_sim.Volume("sdb1").bMounted);
  EXPECT_TRUE(m_sim.IsHeldForWriting(DISK));
  EXPECT_EQ(disk.m_nSectorCount, 131072u);
  const std::vector<std::uint8_t> data(512, 0xC3);
  std::size_t nDone = 0;
  // The write itself is refused with EROFS, and the disk's bytes stay zero.
  EXPECT_EQ(m_sim.WriteAt(disk.m_hDisk, 0, data.data(), data.size(), nDone), EROFS);
  EXPECT_EQ(m_sim.Contents(DISK, 0, 512), std::vector<std::uint8_t>(512, 0));
  disk.Close();
  EXPECT_FALSE(m_sim.Volume("sdb1").bLocked);
  EXPECT_EQ(m_sim.OpenHandleCount(), 0);
}

TEST_F(DiskAccessOpenTest, AcceptModeOneOpensAFixedDisk) {
  Card().nMediaType = FixedMedia;
  DiskAccess disk;
  // Accept mode 1 lets a fixed disk through that mode 0 refuses with the HARDDISK box.
  EXPECT_EQ(disk.Open(DISK, "sdb1", 0, 1, 1), 1);
  EXPECT_EQ(disk.m_nMediaType, FixedMedia);
  EXPECT_TRUE(m_boxes.m_asked.empty());
}

TEST_F(DiskAccessOpenTest, FourGibBoundaryAndTheQuestion) {
  struct Case {
    std::uint64_t nBytes;
    int nMessages;
    std::deque<int> answers;
    int nResult;
    std::size_t nQuestions;
  };
  // At exactly 4 GiB nothing is asked. One sector more asks the size question when messages are
  // on: Yes opens and No returns 0. With messages off, the disk opens without asking.
  const Case cases[] = {
      {FOUR_GIB, 1, {}, 1, 0},
      {FOUR_GIB + 512, 1, {IDYES}, 1, 1},
      {FOUR_GIB + 512, 1, {IDNO}, 0, 1},
      {FOUR_GIB + 512, 0, {}, 1, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.nBytes) + " messages " + std::to_string(test.nMessages));
    SimDeviceSeam sim;
    SetDeviceSeam(&sim);
    CScriptedMessageBox boxes(test.answers);
    sim.AddDisk(DISK, "sdb", test.nBytes);
    SimVolume& volume = sim.AddVolume(DISK, "sdb", 0, true);
    DiskAccess disk;
    EXPECT_EQ(disk.Open(DISK, "sdb", 1, test.nMessages, 0), test.nResult);
    EXPECT_EQ(volume.bMounted, test.nResult == 0);  // No leaves the mount as it was
    ASSERT_EQ(boxes.m_asked.size(), test.nQuestions);
    if (test.nQuestions) {
      EXPECT_EQ(boxes.m_asked[0].first, Text(137, "TOO_BIG_TARGET_DISK"));
      EXPECT_EQ(boxes.m_asked[0].second, static_cast<unsigned>(MB_YESNO | MB_ICONEXCLAMATION));
    }
    if (test.nResult == 0) {
      EXPECT_EQ(disk.m_hDisk, NO_HANDLE);
      EXPECT_EQ(disk.m_hVolume, NO_HANDLE);
      EXPECT_FALSE(volume.bLocked);
    }
  }
  // Reinstalls m_sim after the per-case seams are gone.
  SetDeviceSeam(&m_sim);
}

// The card is swapped while the question about its size waits: the new
// card's volume has the old one's name, and is neither unmounted nor locked.
TEST_F(DiskAccessOpenTest, CardSwappedDuringTheQuestionIsNeverTouched) {
  // While the size question is shown, the old disk vanishes and a new disk appears with the same
  // volume name. Open must then refuse with the vanished-disk code (E13h) instead of acting on the
  // new card.
  class CSwapOnQuestion : public CScriptedMessageBox {
  public:
    explicit CSwapOnQuestion(SimDeviceSeam& sim) : CScriptedMessageBox({IDYES}), m_sim(sim) {}
    int Show(const std::string& strText, unsigned nStyle) override {
      m_sim.Disk(DISK).bVanished = true;
      m_sim.AddDisk(DISK + 1, "sdb", FOUR_GIB * 2);
      m_sim.AddVolume(DISK + 1, "sdb1", 1, true);
      return CScriptedMessageBox::Show(strText, nStyle);
    }
    SimDeviceSeam& m_sim;
  };
  // Twice 4 GiB, so the size question is asked.
  m_sim.AddDisk(DISK, "sdb", FOUR_GIB * 2);
  m_sim.AddVolume(DISK, "sdb1", 1, true);
  CSwapOnQuestion boxes(m_sim);
  DiskAccess disk;
  EXPECT_EQ(disk.Open(DISK, "sdb1", 1, 1, 0), 0);
  EXPECT_TRUE(m_sim.Volume("sdb1").bMounted);
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::LockVolume), 0);
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::DismountVolume), 0);
  EXPECT_FALSE(m_sim.IsHeldForWriting(DISK + 1));
  EXPECT_EQ(boxes.m_asked.back().first, Text(120, "ERR_OPEN_DRIVE") + "(5:E13h)");
}

TEST_F(DiskAccessOpenTest, RefusedUnlockIsReportedAndCloseTwiceDoesNothingMore) {
  Card();
  // The unlock fails at Close, which shows the unlock box once.
  m_sim.Volume("sdb1").nUnlockError = EIO;
  DiskAccess disk;
  ASSERT_EQ(disk.Open(DISK, "sdb1", 1, 1, 0), 1);
  disk.Close();
  EXPECT_EQ(Texts(), (std::vector<std::string>{Text(146, "ERR_UNLOCK_DEVICE")}));
  // A second Close makes no seam calls at all, and the disk number and sector count stay set.
  const int nCalls = static_cast<int>(m_sim.Calls().size());
  disk.Close();
  EXPECT_EQ(static_cast<int>(m_sim.Calls().size()), nCalls);
  EXPECT_EQ(disk.m_nSectorCount, 131072u);
  EXPECT_EQ(disk.m_nDiskNumber, DISK);
}

TEST_F(DiskAccessOpenTest, AVolumeThatCannotBeOpenedIsSilentAndTheDiskStillOpens) {
  Card();
  // Every volume open fails with ENOENT, at both attempts. Open shows no box, keeps no volume
  // handle or drive name, and still opens the disk.
  m_sim.Volume("sdb1").nOpenError = ENOENT;
  DiskAccess disk;
  EXPECT_EQ(disk.Open(DISK, "sdb1", 1, 1, 0), 1);
  EXPECT_EQ(disk.m_hVolume, NO_HANDLE);
  EXPECT_TRUE(disk.m_strDrive.empty());
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::OpenVolume), 2);
  EXPECT_TRUE(m_boxes.m_asked.empty());
}

}  // namespace
