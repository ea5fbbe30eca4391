#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "EngineFixture.h"
#include "ServedRun.h"
#include "imaging/run/EngineEnd.h"
#include "imaging/run/EngineTexts.h"
#include "imaging/run/OperationRun.h"

// A run on its own thread, served by the calling thread as the front ends
// serve theirs: the cancel question is asked the moment a request arrives,
// whatever the disk is doing; a Yes ends the run after the request in
// flight; two runs on two disks go on at once; no request to the disk moves
// more than 1 MiB; the caption a run ends with reaches the front end as a
// value that the front end renders.
namespace {

constexpr std::size_t MIB = 1u << 20;

// Records on which thread each end caption is rendered.
class CEndRecordingHost : public CRecordingHost {
public:
  void SetEndCaption(const RunEndCaption& end) override {
    m_renderedOn.push_back(std::this_thread::get_id());
    CRecordingHost::SetEndCaption(end);
  }
  std::vector<std::thread::id> m_renderedOn;
};

class RunThread : public EngineFixture {
protected:
  // Serves run on this thread; once its cancel question is set, asks it
  // through the message-box service, once.
  RunOutcome RunAsking(const COperation& op) {
    bool bAsked = false;
    return RunServed(
        m_host, [&](CRunChannel& channel) { return RunOperation(op, DISK, "sdx", 0, &channel); },
        [&](CRunChannel& channel) {
          if (bAsked || !channel.Cancel().BeginQuestion()) return;
          bAsked = true;
          const std::string strQuestion = channel.Cancel().Question();
          channel.Cancel().Answer(VodrakMessageBox(strQuestion, MB_YESNO | MB_ICONEXCLAMATION) == IDYES);
        });
  }
  static COperation Operation(COperation::Kind nKind, const std::string& strPath, int nFill = 0) {
    COperation op;
    op.nKind = nKind;
    op.strImagePath = strPath;
    op.nFillValue = nFill;
    return op;
  }
  static std::size_t Largest(const std::vector<std::size_t>& sizes) {
    return sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
  }
};

TEST_F(RunThread, CancelAskedWhileAReadStallsEndsTheBackupAfterThatRead) {
  AddDisk(8 * MIB / 512).nStallMs = 300;
  CScriptedMessageBox boxes({IDYES});
  const RunOutcome outcome = RunAsking(Operation(COperation::Backup, m_strImage));

  EXPECT_EQ(boxes.m_asked, (std::vector<std::pair<std::string, unsigned>>{
                               {"Do you want to quit reading", MB_YESNO | MB_ICONEXCLAMATION}}));
  EXPECT_EQ(outcome.eEnd, EngineEnd::Cancelled);
  // Only the read in flight when the question was answered: nothing is
  // read ahead for a run that is about to end.
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::ReadAt), 1);
  EXPECT_EQ(m_host.Positions(), (Positions{100}));
  EXPECT_EQ(m_host.LastCaption(), "cancelled(0.0MB)");
  EXPECT_EQ(outcome.strDigest, "");
}

// The chunks the loop passed before the Yes are on the disk, and nothing
// after them, though the writes are gathered behind the loop.
TEST_F(RunThread, CancelAskedWhileAWriteStallsWritesNoFurtherChunk) {
  // Sixteen requests of 200 ms: seconds for the Yes to arrive in.
  constexpr std::size_t DISK_BYTES = 16 * MIB;
  SimDisk& disk = AddDisk(DISK_BYTES / 512);
  disk.nStallMs = 200;
  disk.nFillByte = 0xAA;
  CScriptedMessageBox boxes({IDYES});
  const RunOutcome outcome = RunAsking(Operation(COperation::Fill, "FF", 0xFF));

  EXPECT_EQ(boxes.m_asked.size(), 1u);
  EXPECT_EQ(outcome.eEnd, EngineEnd::Cancelled);
  ASSERT_FALSE(m_host.Positions().empty());
  const std::size_t nPassed = std::size_t{m_host.Positions().back()} * 512;
  ASSERT_LT(nPassed, DISK_BYTES);
  EXPECT_EQ(DiskBytes(0, nPassed), Bytes(nPassed, 0xFF));
  EXPECT_EQ(DiskBytes(nPassed, DISK_BYTES - nPassed), Bytes(DISK_BYTES - nPassed, 0xAA));
}

TEST_F(RunThread, NoToTheCancelQuestionLetsTheRestoreComplete) {
  AddDisk(300).nStallMs = 60;
  WriteImage(PatternBytes(300 * 512));
  CScriptedMessageBox boxes({IDNO});
  const RunOutcome outcome = RunAsking(Operation(COperation::Restore, m_strImage));

  EXPECT_EQ(boxes.m_asked.size(), 1u);
  EXPECT_EQ(outcome.eEnd, EngineEnd::Completed);
  EXPECT_EQ(outcome.strDigest, Md5Hex(PatternBytes(300 * 512)));
  EXPECT_EQ(DiskBytes(0, 300 * 512), PatternBytes(300 * 512));
  EXPECT_EQ(m_host.LastCaption(), "Writing has completed. 0.1MByte");
}

TEST_F(RunThread, TwoRunsOnTwoDisksAtOnceKeepTheirOwnDigests) {
  // Each run owns its digests, its streams and the disk it was given: run
  // side by side (a ThreadSanitizer build reports anything they share),
  // each gets its own disk's data and digest.
  constexpr std::uint64_t SECTORS = 3000;
  m_sim.AddDisk(7, "sdy", SECTORS * 512).bPattern = true;
  m_sim.AddVolume(7, "sdy", 0);
  SimDisk& restored = AddDisk(SECTORS);
  restored.nStallMs = 1;
  const Bytes image = PatternBytes(SECTORS * 512, 9);
  WriteImage(image);
  CScriptedMessageBox boxes;
  const std::string strBackup = (m_dir / "other.vrk").string();

  RunOutcome backup, restore;
  CRecordingHost backupHost;
  std::thread first([&] {
    backup = RunServed(backupHost, [&](CRunChannel& channel) {
      return RunOperation(Operation(COperation::Backup, strBackup), 7, "sdy", 1, &channel);
    });
  });
  restore = RunServed(m_host, [&](CRunChannel& channel) {
    return RunOperation(Operation(COperation::Restore, m_strImage), DISK, "sdx", 1, &channel);
  });
  first.join();

  ASSERT_EQ(backup.eEnd, EngineEnd::Completed);
  ASSERT_EQ(restore.eEnd, EngineEnd::Completed);
  EXPECT_EQ(restore.strDigest, Md5Hex(image));
  EXPECT_EQ(DiskBytes(0, SECTORS * 512), image);
  std::ifstream in(strBackup, std::ios::binary);
  const Bytes backedUp{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(backup.strDigest, Md5Hex(backedUp));
  EXPECT_EQ(backedUp.size(), SECTORS * 512);
  EXPECT_NE(backup.strDigest, restore.strDigest);
  EXPECT_TRUE(boxes.m_asked.empty());
}

TEST_F(RunThread, NoDiskRequestMovesMoreThanOneMebibyte) {
  // 100 sectors of 16 KiB make a chunk of 1.6 MB.
  AddDisk(250, 16384).bPattern = true;
  CScriptedMessageBox boxes;
  EXPECT_EQ(Open(false).Backup(m_strImage, m_strDigest), EngineEnd::Completed);
  EXPECT_LE(Largest(TransferSizes(m_sim, SimCallKind::ReadAt)), MIB);
  EXPECT_EQ(ReadImage(), DiskBytes(0, 250 * 16384));

  EXPECT_EQ(Open(true).Fill(0x5A), EngineEnd::Completed);
  EXPECT_LE(Largest(TransferSizes(m_sim, SimCallKind::WriteAt)), MIB);
  EXPECT_EQ(DiskBytes(0, 250 * 16384), Bytes(250 * 16384, 0x5A));
}

}  // namespace

struct EndCase {
  const char* pszName;
  std::uint64_t nWriteFailAt;  // SIM_NEVER: the restore completes
  bool bCancel;                // the cancel question is asked and answered Yes
  RunEndCaption::Form eForm;
  MessageRef text;
  double dMegabytes;  // negative: as far as the run got when the Yes came
};

class RunEnd : public RunThread, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RunEnd, TheEndCaptionIsAValueOfTheOutcomeRenderedByTheFrontEnd) {
  const EndCase& c = GetParam();
  SimDisk& disk = AddDisk(300);
  disk.nWriteFailAt = c.nWriteFailAt;
  disk.nStallMs = c.bCancel ? 300 : 0;
  WriteImage(PatternBytes(300 * 512));
  CScriptedMessageBox boxes({c.bCancel ? IDYES : IDOK});
  CEndRecordingHost host;
  bool bAsked = false;
  const RunOutcome outcome = RunServed(
      host,
      [&](CRunChannel& channel) {
        return RunOperation(Operation(COperation::Restore, m_strImage), DISK, "sdx", 0, &channel);
      },
      [&](CRunChannel& channel) {
        if (!c.bCancel || bAsked || !channel.Cancel().BeginQuestion()) return;
        bAsked = true;
        channel.Cancel().Answer(VodrakMessageBox(channel.Cancel().Question(), MB_YESNO) == IDYES);
      });

  ASSERT_TRUE(outcome.endCaption.has_value());
  EXPECT_EQ(outcome.endCaption->eForm, c.eForm);
  EXPECT_EQ(outcome.endCaption->text.nId, c.text.nId);
  if (c.dMegabytes >= 0) {
    EXPECT_DOUBLE_EQ(outcome.endCaption->dMegabytes, c.dMegabytes);
  }
  ASSERT_EQ(host.m_endCaptions.size(), 1u);
  EXPECT_EQ(host.m_endCaptions[0].text.nId, c.text.nId);
  // Rendered by the front end, on its own thread, not by the run's.
  EXPECT_EQ(host.m_renderedOn, (std::vector<std::thread::id>{std::this_thread::get_id()}));
  EXPECT_EQ(host.LastCaption(), EndCaptionText(*outcome.endCaption));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RunEnd,
    ::testing::Values(
        EndCase{"Completed", SIM_NEVER, false, RunEndCaption::Form::Done, MSG_WRITE_DONE, 300 * 512 / 1048576.0},
        EndCase{"WriteFailed", 150 * 512, false, RunEndCaption::Form::Stopped, MSG_ERR_WRITE_WRITE,
                100 * 512 / 1048576.0},
        EndCase{"Cancelled", SIM_NEVER, true, RunEndCaption::Form::Stopped, MSG_WRITE_CANCEL, -1.0}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.pszName); });
