#include <algorithm>
#include <cerrno>
#include <chrono>

#include "EngineFixture.h"
#include "imaging/EngineEnd.h"
#include "imaging/OperationRun.h"

// Waiting for a slow device: the thread that runs the operation keeps
// serving its front end while a request is in flight, a cancel confirmed
// meanwhile ends the run once that request returned, and no request to the
// disk moves more than 1 MiB.
namespace {

constexpr std::size_t MIB = 1u << 20;

// Records the waits it is served and, like the front ends, asks the cancel
// question at once when a cancel request is waiting; a Yes is kept for the
// next poll.
class CWaitingHost : public CRecordingHost {
public:
  int m_nCancelAtWait = 0;  // the served wait (1-based, with a question) at which Escape arrives
  int m_nWaits = 0;         // served waits with a question
  int m_nQuietWaits = 0;    // served waits without one (opening the disk)
  bool m_bConfirmed = false;

  bool Waiting(const std::string& strQuestion) override {
    if (strQuestion.empty()) {
      ++m_nQuietWaits;
      return m_bConfirmed;
    }
    ++m_nWaits;
    if (m_nWaits == m_nCancelAtWait)
      m_bConfirmed = VodrakMessageBox(strQuestion, MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
    return m_bConfirmed;
  }
  bool PollCancel(const std::string& strQuestion) override {
    return CRecordingHost::PollCancel(strQuestion) || m_bConfirmed;
  }
};

class EngineWaits : public EngineFixture {
protected:
  DiskAccess& OpenServed(bool bWrite) {
    DiskAccess& disk = Open(bWrite);
    disk.m_pProgress = &m_waiter;
    return disk;
  }
  static std::size_t Largest(const std::vector<std::size_t>& sizes) {
    return sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
  }

  CWaitingHost m_waiter;
};

TEST_F(EngineWaits, BackupCancelledWhileAReadStallsEndsAfterThatRead) {
  AddDisk(8 * MIB / 512).nStallMs = 300;
  CScriptedMessageBox boxes({IDYES});
  m_waiter.m_nCancelAtWait = 1;
  const EngineEnd end = OpenServed(false).Backup(m_strImage, m_strDigest);

  EXPECT_EQ(boxes.m_asked, (std::vector<std::pair<std::string, unsigned>>{
                               {"Do you want to quit reading", MB_YESNO | MB_ICONEXCLAMATION}}));
  EXPECT_EQ(end, EngineEnd::Cancelled);
  // Only the read in flight when the question was answered: nothing is
  // read ahead for a run that is about to end.
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::ReadAt), 1);
  EXPECT_EQ(m_waiter.Positions(), (Positions{100}));
  EXPECT_EQ(m_waiter.LastCaption(), "cancelled(0.0MB)");
  EXPECT_EQ(m_strDigest, UNTOUCHED);
}

TEST_F(EngineWaits, FillCancelledWhileAWriteStallsWritesNoFurtherChunk) {
  AddDisk(4 * MIB / 512).nStallMs = 100;
  CScriptedMessageBox boxes({IDYES});
  m_waiter.m_nCancelAtWait = 1;
  const EngineEnd end = OpenServed(true).Fill(0xFF);

  EXPECT_EQ(boxes.m_asked.size(), 1u);
  EXPECT_EQ(end, EngineEnd::Cancelled);
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::WriteAt), 1);
  EXPECT_EQ(m_waiter.Positions(), (Positions{100}));
}

TEST_F(EngineWaits, RestoreKeepsServingWhileEveryWriteStalls) {
  AddDisk(300).nStallMs = 60;
  WriteImage(PatternBytes(300 * 512));
  CScriptedMessageBox boxes;
  const EngineEnd end = OpenServed(true).Restore(m_strImage, m_strDigest);

  EXPECT_EQ(end, EngineEnd::Completed);
  // Three stalled writes and a stalled flush, each served a few times.
  EXPECT_GE(m_waiter.m_nWaits, 4);
  EXPECT_TRUE(boxes.m_asked.empty());
  EXPECT_EQ(DiskBytes(0, 300 * 512), PatternBytes(300 * 512));
}

TEST_F(EngineWaits, OpeningTheDiskIsServedWithoutAQuestion) {
  SimDisk& disk = AddDisk(200);
  disk.nStallMs = 60;
  CScriptedMessageBox boxes;
  COperation op;
  op.nKind = COperation::Backup;
  op.strImagePath = m_strImage;
  std::string strDigest;
  EXPECT_EQ(RunOperation(op, DISK, "sdx", 0, &m_waiter, strDigest), EngineEnd::Completed);
  EXPECT_GT(m_waiter.m_nQuietWaits, 0);
  EXPECT_TRUE(boxes.m_asked.empty());
}

TEST_F(EngineWaits, NoDiskRequestMovesMoreThanOneMebibyte) {
  // 100 sectors of 16 KiB make a chunk of 1.6 MB.
  AddDisk(250, 16384).bPattern = true;
  CScriptedMessageBox boxes;
  EXPECT_EQ(OpenServed(false).Backup(m_strImage, m_strDigest), EngineEnd::Completed);
  EXPECT_LE(Largest(TransferSizes(m_sim, SimCallKind::ReadAt)), MIB);
  EXPECT_EQ(ReadImage(), DiskBytes(0, 250 * 16384));

  EXPECT_EQ(OpenServed(true).Fill(0x5A), EngineEnd::Completed);
  EXPECT_LE(Largest(TransferSizes(m_sim, SimCallKind::WriteAt)), MIB);
  EXPECT_EQ(DiskBytes(0, 250 * 16384), Bytes(250 * 16384, 0x5A));
}

}  // namespace
