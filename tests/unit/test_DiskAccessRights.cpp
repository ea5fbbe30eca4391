// What the user is told when the rights service (udisks2 and its password
// prompt) did not get a disk past the user's own rights.

#include <gtest/gtest.h>

#include <cerrno>

#include "RecordingHost.h"
#include "RightsSimSeam.h"
#include "ServedRun.h"
#include "app/Messages.h"
#include "imaging/engines/DiskAccess.h"
#include "imaging/run/OperationRun.h"

namespace {

constexpr int DISK = 5;

std::string Text(unsigned nId, const char* pszKey) { return LoadMessage(nId, pszKey); }

std::string RefusedByRights() {
  return Text(120, "ERR_OPEN_DRIVE") + "(5:EDh)\n" + GetDeviceSeam().ErrorText(EACCES) + "\n" +
         Text(148, "NEED_DISK_RIGHTS");
}

class DiskAccessRightsTest : public ::testing::Test {
protected:
  DiskAccessRightsTest() { SetDeviceSeam(&m_sim); }
  ~DiskAccessRightsTest() override { SetDeviceSeam(nullptr); }

  SimDisk& Card() {
    SimDisk& disk = m_sim.AddDisk(DISK, "sdb", 64 << 20);
    m_sim.AddVolume(DISK, "sdb1", 1);
    m_sim.AddVolume(DISK, "sdb2", 2);
    return disk;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& [strText, nStyle] : m_boxes.m_asked) texts.push_back(strText);
    return texts;
  }

  RightsSimSeam m_sim;
  CScriptedMessageBox m_boxes;
};

struct AnswerCase {
  RightsOutcome outcome;
  std::string (*expected)();  // the whole box
};

TEST_F(DiskAccessRightsTest, EachAnswerIsSaidBeforeTheOpenError) {
  const AnswerCase aCases[] = {
      {{RightsAnswer::NoService, EACCES, ""},
       [] { return Text(152, "RIGHTS_NO_SERVICE") + "\n" + RefusedByRights(); }},
      {{RightsAnswer::NoAgent, EACCES, "Not authorized to perform operation"},
       [] { return Text(153, "RIGHTS_NO_AGENT") + "\n" + RefusedByRights(); }},
      {{RightsAnswer::Refused, EACCES, "Not authorized to perform operation"},
       [] { return Text(154, "RIGHTS_REFUSED") + "\n" + RefusedByRights(); }},
      {{RightsAnswer::Cancelled, ECANCELED, ""},
       [] { return Text(155, "RIGHTS_CANCELLED") + "\n" + Text(120, "ERR_OPEN_DRIVE") + "(5:E7Dh)"; }},
      {{RightsAnswer::Busy, EBUSY, "Device or resource busy"},
       [] { return Text(156, "RIGHTS_BUSY") + "\n" + Text(120, "ERR_OPEN_DRIVE") + "(5:E10h)"; }},
      {{RightsAnswer::UnknownDisk, EACCES, ""},
       [] { return Text(157, "RIGHTS_UNKNOWN_DISK") + "\n" + RefusedByRights(); }},
      {{RightsAnswer::Failed, EIO, "Unknown mode 'x'"},
       [] { return Text(158, "RIGHTS_FAILED") + "\nUnknown mode 'x'\n" + Text(120, "ERR_OPEN_DRIVE") + "(5:E5h)"; }},
      {{RightsAnswer::NotAsked, EACCES, ""}, [] { return RefusedByRights(); }},
  };
  for (const AnswerCase& c : aCases) {
    SCOPED_TRACE(static_cast<int>(c.outcome.eAnswer));
    m_boxes.m_asked.clear();
    RightsSimSeam sim;
    SetDeviceSeam(&sim);
    sim.AddDisk(DISK, "sdb", 64 << 20).nOpenError = c.outcome.nError;
    sim.m_readOpen = c.outcome;
    DiskAccess disk;
    EXPECT_EQ(disk.Open(DISK, "sdb", 0, 1, 0), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{c.expected()});
    SetDeviceSeam(&m_sim);
  }
}

TEST_F(DiskAccessRightsTest, AVolumeLeftMountedByTheServiceIsExplainedWithTheBusyDisk) {
  Card();
  m_sim.Volume("sdb2").bMounted = true;
  m_sim.Volume("sdb2").nDismountError = EPERM;
  m_sim.m_dismount = {RightsAnswer::NoAgent, EACCES, "Not authorized to perform operation"};
  DiskAccess disk;
  EXPECT_EQ(disk.Open(DISK, "sdb1", 1, 1, 0), 0);
  // The disk could not be taken because sdb2 stayed mounted; why it stayed
  // is what the user can act on.
  EXPECT_EQ(Texts().back(), Text(153, "RIGHTS_NO_AGENT") + "\n" + Text(120, "ERR_OPEN_DRIVE") + "(5:E10h)");
  EXPECT_TRUE(m_sim.Volume("sdb2").bMounted);
}

TEST_F(DiskAccessRightsTest, TheChosenVolumesRefusedDismountSaysWhy) {
  Card();
  m_sim.Volume("sdb1").bMounted = true;
  m_sim.Volume("sdb1").nDismountError = EPERM;
  m_sim.m_dismount = {RightsAnswer::Refused, EACCES, ""};
  DiskAccess disk;
  EXPECT_EQ(disk.Open(DISK, "sdb1", 1, 1, 0), 0);
  const std::string strUnmount = Text(154, "RIGHTS_REFUSED") + "\n" + Text(147, "ERR_UNMOUNT_DEVICE");
  const std::vector<std::string> texts = Texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), strUnmount), 2);
}

TEST_F(DiskAccessRightsTest, ARunOnItsOwnThreadShowsWhyTheRightsWereRefused) {
  // The run asks for the disk on its own thread; the answer that explains
  // the refusal reaches the front end's thread in the box, and the outcome
  // keeps the system's code.
  m_sim.AddDisk(DISK, "sdb", 64 << 20).nOpenError = EACCES;
  m_sim.AddVolume(DISK, "sdb", 0);
  m_sim.m_readOpen = {RightsAnswer::NoAgent, EACCES, ""};
  CRecordingHost host;
  const COperation op{COperation::Backup, "/nonexistent/card.vrk", 0, nullptr, nullptr};
  const RunOutcome outcome =
      RunServed(host, [&](CRunChannel& channel) { return RunOperation(op, DISK, "sdb", 0, &channel); });
  EXPECT_EQ(outcome.eEnd, EngineEnd::Refused);
  EXPECT_EQ(outcome.nError, EACCES);
  EXPECT_EQ(Texts(), std::vector<std::string>{Text(153, "RIGHTS_NO_AGENT") + "\n" + RefusedByRights()});
}

// A disk the list's facts already refuse (its media, its size) is refused
// before anyone is asked for rights to it: no password prompt for a disk
// that would not be used anyway.
TEST_F(DiskAccessRightsTest, DiskRefusedByItsFactsIsRefusedWithoutAskingForRights) {
  struct Case {
    const char* pszName;
    void (*script)(SimDisk&);
    std::string (*box)();
  };
  const Case aCases[] = {
      {"FixedDisk", [](SimDisk& d) { d.nMediaType = FixedMedia; }, [] { return Text(123, "HARDDISK"); }},
      {"UnknownMedia", [](SimDisk& d) { d.nMediaType = 0; }, [] { return Text(124, "ERR_UNKNOWN_DEVICE"); }},
      {"TwoToThe32Sectors", [](SimDisk& d) { d.nBytes = (1ULL << 32) * 512; },
       [] { return Text(121, "ERR_PARTITION_INFO") + "(5:E4Bh)"; }},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszName);
    for (const int bLock : {0, 1}) {
      m_boxes.m_asked.clear();
      RightsSimSeam sim;
      SetDeviceSeam(&sim);
      SimDisk& card = sim.AddDisk(DISK, "sdb", 64 << 20);
      card.nOpenError = EACCES;
      c.script(card);
      sim.AddVolume(DISK, "sdb1", 1, true);
      sim.m_readOpen = sim.m_writeOpen = {RightsAnswer::NoAgent, EACCES, ""};
      DiskAccess disk;
      EXPECT_EQ(disk.Open(DISK, "sdb1", bLock, 1, 0), 0);
      EXPECT_EQ(Texts(), std::vector<std::string>{c.box()});
      EXPECT_EQ(sim.m_nRightsRequests, 0);
      EXPECT_EQ(sim.CountCalls(SimCallKind::OpenDisk), 0);
      EXPECT_TRUE(sim.Volume("sdb1").bMounted);
      SetDeviceSeam(&m_sim);
    }
  }
}

// The same through an operation, as vodrak-cli or the window runs it: a
// fixed disk named without removing the protection.
TEST_F(DiskAccessRightsTest, BackupOfAFixedDiskWithoutRightsSaysItIsAHardDiskFirst) {
  SimDisk& fixed = m_sim.AddDisk(DISK, "sda", 64 << 20, 512, false);
  fixed.nOpenError = EACCES;
  m_sim.AddVolume(DISK, "sda", 0);
  m_sim.m_readOpen = {RightsAnswer::NoAgent, EACCES, ""};
  CRecordingHost host;
  const COperation op{COperation::Backup, "/nonexistent/card.vrk", 0, nullptr, nullptr};
  EXPECT_EQ(RunOperation(op, DISK, "sda", 0, &host).eEnd, EngineEnd::Refused);
  EXPECT_EQ(Texts(), std::vector<std::string>{Text(123, "HARDDISK")});
  EXPECT_EQ(m_sim.m_nRightsRequests, 0);
}

// With the protection removed, the disk's own rights decide: the service is
// asked, as before.
TEST_F(DiskAccessRightsTest, UnprotectedFixedDiskWithoutRightsStillAsksTheService) {
  SimDisk& fixed = m_sim.AddDisk(DISK, "sda", 64 << 20, 512, false);
  fixed.nOpenError = EACCES;
  m_sim.AddVolume(DISK, "sda", 0);
  m_sim.m_readOpen = {RightsAnswer::Refused, EACCES, ""};
  DiskAccess disk;
  EXPECT_EQ(disk.Open(DISK, "sda", 0, 1, 1), 0);
  EXPECT_EQ(m_sim.m_nRightsRequests, 1);
  EXPECT_EQ(Texts(), std::vector<std::string>{Text(154, "RIGHTS_REFUSED") + "\n" + RefusedByRights()});
}

TEST_F(DiskAccessRightsTest, AGrantedRequestAddsNothing) {
  Card();
  m_sim.m_readOpen = {RightsAnswer::Granted, 0, ""};
  m_sim.m_writeOpen = {RightsAnswer::Granted, 0, ""};
  DiskAccess disk;
  EXPECT_EQ(disk.Open(DISK, "sdb1", 1, 1, 0), 1);
  EXPECT_TRUE(m_boxes.m_asked.empty());
}

}  // namespace
