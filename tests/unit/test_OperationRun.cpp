#include "EngineFixture.h"
#include "imaging/run/OperationRun.h"

namespace {

class OperationRun : public EngineFixture {};

TEST_F(OperationRun, FixedDiskNeedsTheProtectionOff) {
  m_sim.AddDisk(DISK, "sdx", 250 * 512, 512, false).bPattern = true;
  m_sim.AddVolume(DISK, "sdx", 0);
  const COperation op{COperation::Backup, m_strImage, 0, nullptr, nullptr};
  {
    CScriptedMessageBox boxes;
    const RunOutcome outcome = RunOperation(op, DISK, "sdx", 0, &m_host);
    EXPECT_EQ(outcome.eEnd, EngineEnd::Refused);
    EXPECT_EQ(boxes.m_asked.at(0).first, "It's a hard Disk");
    EXPECT_EQ(outcome.strDigest, "");
    EXPECT_EQ(m_sim.CountCalls(SimCallKind::ReadAt), 0);
  }
  const RunOutcome outcome = RunOperation(op, DISK, "sdx", 1, &m_host);
  EXPECT_EQ(outcome.eEnd, EngineEnd::Completed);
  EXPECT_EQ(outcome.strDigest, Md5Hex(DiskBytes(0, 250 * 512)));
  EXPECT_EQ(m_sim.OpenHandleCount(), 0);
}

// No to the question about a disk over 4 GiB is the user's decline, told
// apart from a refusal by the value the run returns. (Verify of a one-sector
// image reads no more of the large disk than that sector.)
TEST_F(OperationRun, NoToTheLargeDiskQuestionIsADecline) {
  m_sim.AddDisk(DISK, "sdx", (4ULL << 30) + 512, 512);
  m_sim.AddVolume(DISK, "sdx", 0);
  WriteImage(Bytes(512, 0));
  for (const int nAnswer : {IDNO, IDYES}) {
    CScriptedMessageBox boxes({nAnswer});
    const COperation op{COperation::Verify, m_strImage, 0, nullptr, nullptr};
    EXPECT_EQ(RunOperation(op, DISK, "sdx", 0, &m_host).eEnd,
              nAnswer == IDNO ? EngineEnd::Declined : EngineEnd::Completed);
  }
}

TEST_F(OperationRun, OnlyWritingOperationsLockTheVolume) {
  struct Case {
    COperation::Kind nKind;
    bool bLocks;
  };
  WriteImage(PatternBytes(250 * 512));
  for (const Case& c : {Case{COperation::Backup, false}, Case{COperation::Verify, false},
                        Case{COperation::Restore, true}, Case{COperation::Fill, true}}) {
    SCOPED_TRACE(c.nKind);
    SimDeviceSeam sim;
    SetDeviceSeam(&sim);
    sim.AddDisk(DISK, "sdx", 250 * 512);
    sim.AddVolume(DISK, "sdx1", 1, true);
    CScriptedMessageBox boxes;
    const std::string strPath = c.nKind == COperation::Backup ? (m_dir / "copy.vrk").string() : m_strImage;
    RunOperation(COperation{c.nKind, strPath, 0xFF, nullptr, nullptr}, DISK, "sdx1", 0, &m_host);
    EXPECT_EQ(sim.CountCalls(SimCallKind::LockVolume) > 0, c.bLocks);
    EXPECT_EQ(sim.Volume("sdx1").bMounted, !c.bLocks);
    EXPECT_EQ(sim.OpenHandleCount(), 0);
    SetDeviceSeam(&m_sim);
  }
}

}  // namespace

namespace {

// Several disks in one run: a disk that Open refuses (a fixed disk without
// the protection off) ends alone before anything is written, the others
// are written, and every disk opened is closed again.
TEST_F(OperationRun, ADiskOpenRefusesEndsAloneInARunOnSeveral) {
  m_sim.AddDisk(21, "sdb", 300 * 512, 512);
  m_sim.AddVolume(21, "sdb", 0);
  m_sim.AddDisk(22, "sdc", 300 * 512, 512, false);
  m_sim.AddVolume(22, "sdc", 0);
  m_sim.AddDisk(23, "sdd", 300 * 512, 512);
  m_sim.AddVolume(23, "sdd", 0);
  const Bytes image = PatternBytes(250 * 512, 3);
  WriteImage(image);
  CScriptedMessageBox boxes;
  const COperation op{COperation::Restore, m_strImage, 0, nullptr, nullptr};
  const std::vector<RunOutcome> outcomes =
      RunOperationOnDisks(op, {{21, "sdb"}, {22, "sdc"}, {23, "sdd"}}, 0, &m_host);
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[0].eEnd, EngineEnd::Completed);
  EXPECT_EQ(outcomes[1].eEnd, EngineEnd::Refused);
  EXPECT_EQ(outcomes[2].eEnd, EngineEnd::Completed);
  EXPECT_EQ(outcomes[2].strDigest, Md5Hex(image));
  EXPECT_EQ(m_sim.Contents(23, 0, image.size()), image);
  for (const SimCall& call : m_sim.Calls(SimCallKind::WriteAt)) EXPECT_NE(call.nDiskNumber, 22);
  EXPECT_EQ(m_sim.OpenHandleCount(), 0);
}

}  // namespace
