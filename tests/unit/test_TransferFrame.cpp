/*
 * Tests the transfer frame: caption formatting, megabyte conversion and chunk sizing. CTransferRun
 * is driven by Transfer over a source of zeros into a sink that discards every chunk.
 * CRecordingHost records ranges, positions, captions, polls and the order of these calls, and
 * CScriptedMessageBox answers the cancel and error boxes. A run is used as Begin, then Progress or
 * Transfer, then Done or Outcome. The language is English in SetUp and reset in TearDown, so the
 * Japanese test does not leak into others.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/Messages.h"
#include "app/UiLanguage.h"
#include "device/linux/LinuxDeviceSeam.h"
#include "imaging/run/Caption.h"
#include "imaging/transfer/Transfer.h"
#include "imaging/run/TransferFrame.h"
#include "RecordingHost.h"

namespace {

using Strings = std::vector<std::string>;
using Positions = std::vector<std::uint32_t>;

class TransferFrame : public ::testing::Test {
protected:
  void SetUp() override {
    SetUiLanguage(UiLanguage::English);
    g_bIniMessages = 0;
  }
  void TearDown() override { SetUiLanguage(UiLanguage::English); }

  // The transfer loop over N sectors of nBps bytes from a source of zeros
  // into a sink that keeps nothing; the source fails at sector nFailAt.
  // Returns true when it completed.
  bool RunSectors(std::uint32_t N, std::uint32_t nBps, std::uint32_t nFailAt = UINT32_MAX) {
    // Each call builds a fresh run, but the host is the fixture's, so tests that loop reset m_host
    // themselves.
    CTransferRun run(m_seam, &m_host, BACKUP_TEXTS);
    run.Begin(N, std::uint64_t(N) * nBps);
    // Chunks are 100 sectors, so the failing sector becomes a chunk number. For example, nFailAt
    // 200 fails chunk 2, the third Take, after 200 sectors were passed on. UINT32_MAX means no
    // chunk fails.
    CZeroSource source(100 * nBps, nFailAt == UINT32_MAX ? UINT32_MAX : nFailAt / 100);
    CNullSink sink;
    // Done is called only on completion; a failed or cancelled transfer leaves its own last
    // caption.
    if (Transfer(run, source, sink, N, nBps) != EngineEnd::Completed) return false;
    run.Done();
    return true;
  }

  // Chunks of zeros; the chunk numbered nFailChunk fails with EIO.
  class CZeroSource : public CChunkSource {
  public:
    CZeroSource(std::size_t nChunkBytes, std::uint32_t nFailChunk)
        : CChunkSource(MSG_ERR_READ_READ, RunSide::Disk), m_zeros(nChunkBytes), m_nFailChunk(nFailChunk) {}
    CChunk Take() override {
      // The post-increment counts every Take, the failing one included. A failing chunk carries no
      // data, zero size and error 5.
      return m_nTaken++ == m_nFailChunk ? CChunk{nullptr, 0, 5} : CChunk{m_zeros.data(), m_zeros.size(), 0};
    }
    void Release(std::size_t) override {}

  private:
    std::vector<std::uint8_t> m_zeros;
    std::uint32_t m_nFailChunk;
    std::uint32_t m_nTaken = 0;
  };

  class CNullSink : public CChunkSink {
  public:
    // Accepts every chunk and keeps nothing, so only the source can end a run early.
    EngineEnd Put(std::uint64_t, const CChunkSource::CChunk&, std::size_t, std::size_t&) override {
      return EngineEnd::Completed;
    }
  };

  LinuxDeviceSeam m_seam;
  CRecordingHost m_host;
};

TEST_F(TransferFrame, CaptionFormats) {
  EXPECT_EQ(RunningCaption("reading", 1.0, 2.5), "reading (1.0MB/2.5MB) ESC:Cancel");
  EXPECT_EQ(StoppedCaption("cancelled", 2.0), "cancelled(2.0MB)");
  // The done caption has no blank of its own; %4.1f pads totals below 10.
  EXPECT_EQ(DoneCaption("Reading has completed.", 7.5), "Reading has completed. 7.5MByte");
  EXPECT_EQ(DoneCaption("Reading has completed.", 3840.0), "Reading has completed.3840.0MByte");
  // OutcomeCaption adds one blank before the %4.1f total: "Match." + " " + " 7.5", but no padding
  // for 3840.0.
  EXPECT_EQ(OutcomeCaption("Match.", 7.5), "Match.  7.5MByte");
  EXPECT_EQ(OutcomeCaption("Match.", 3840.0), "Match. 3840.0MByte");
  // A text from the settings file may be far longer than any fixed buffer.
  const std::string strLong(5000, 'x');
  EXPECT_EQ(StoppedCaption(strLong, 1.0), strLong + "(1.0MB)");
}

TEST_F(TransferFrame, MegabytesFromFullWidthCounts) {
  // Divides by 1048576. 2^52 bytes give 2^32 MB, which needs the full 64-bit count to reach the
  // function.
  EXPECT_EQ(Megabytes(0), 0.0);
  EXPECT_EQ(Megabytes(1048576), 1.0);
  EXPECT_EQ(Megabytes(std::uint64_t(8) << 30), 8192.0);
  EXPECT_EQ(Megabytes(std::uint64_t(1) << 52), 4294967296.0);
}

TEST_F(TransferFrame, ChunksOfAHundredSectors) {
  struct Case {
    std::uint32_t N;
    Positions positions;
    std::string sequence;
  };
  // Zero sectors give no position. The last chunk of 250 reports 250, not 300.
  const Case cases[] = {
      {0, {}, "R C"},
      {100, {100}, "R C P ? C"},
      {250, {100, 200, 250}, "R C P ? C P ? C P ? C"},
  };
  for (const Case& c : cases) {
    m_host = CRecordingHost();
    EXPECT_TRUE(RunSectors(c.N, 512));
    // The total sector count is reported once per run, before any chunk.
    EXPECT_EQ(m_host.Ranges(), Positions{c.N}) << c.N;
    EXPECT_EQ(m_host.Positions(), c.positions) << c.N;
    EXPECT_EQ(m_host.Sequence(), c.sequence) << c.N;
  }
}

// The last chunk of a disk of nearly 2^32 sectors holds only what is left;
// adding 100 to the position first would wrap and read past the end.
TEST(ChunkSectors, HundredOrWhatIsLeft) {
  struct Case {
    std::uint32_t nPos, nSectors, nExpected;
  };
  // 0xFFFFFFFF - 0xFFFFFF9B is exactly 100, so that chunk is full; 0xFFFFFFF0 leaves 15.
  // Similarly, 200 of 250 leaves 50.
  const Case cases[] = {
      {0, 250, 100}, {200, 250, 50}, {0, 100, 100}, {0, 1, 1},
      {0xFFFFFF9Bu, 0xFFFFFFFFu, 100}, {0xFFFFFFF0u, 0xFFFFFFFFu, 15},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChunkSectors(c.nPos, c.nSectors), c.nExpected) << c.nPos << " of " << c.nSectors;
}

TEST_F(TransferFrame, RunningAndDoneCaptions) {
  // 250 sectors of 64 KiB: 6.25 MB per chunk, 15.625 MB in all.
  EXPECT_TRUE(RunSectors(250, 65536));
  // 100 sectors of 65536 bytes are 6553600 bytes, 6.25 MB, which prints as 6.2; the 15.625 MB
  // total prints as 15.6.
  EXPECT_EQ(m_host.Captions(), (Strings{"reading (6.2MB/15.6MB) ESC:Cancel", "reading (12.5MB/15.6MB) ESC:Cancel",
                                        "reading (15.6MB/15.6MB) ESC:Cancel", "Reading has completed.15.6MByte"}));
}

TEST_F(TransferFrame, EmptyRunGoesStraightToTheDoneCaption) {
  EXPECT_TRUE(RunSectors(0, 512));
  EXPECT_EQ(m_host.Captions(), Strings{"Reading has completed. 0.0MByte"});
  // With no chunks the host is never polled for a cancel.
  EXPECT_EQ(m_host.m_nPolls, 0);
}

TEST_F(TransferFrame, CancelConfirmedAfterFirstAndAfterLastChunk) {
  struct Case {
    int nPoll;
    std::string caption;
  };
  // The host is polled once per chunk. A cancel at poll 3 comes after the last chunk, yet the run
  // still ends cancelled, not completed.
  for (const Case& c : {Case{1, "cancelled(6.2MB)"}, Case{3, "cancelled(15.6MB)"}}) {
    CScriptedMessageBox boxes({IDYES});
    m_host = CRecordingHost();
    m_host.m_cancelAtPolls = {c.nPoll};
    EXPECT_FALSE(RunSectors(250, 65536)) << c.nPoll;
    EXPECT_EQ(m_host.LastCaption(), c.caption);
    EXPECT_EQ(m_host.m_nPolls, c.nPoll);  // nothing moves after a confirmed cancel
    ASSERT_EQ(boxes.m_asked.size(), 1u);
    EXPECT_EQ(boxes.m_asked[0].first, "Do you want to quit reading");
    EXPECT_EQ(boxes.m_asked[0].second, MB_YESNO | MB_ICONEXCLAMATION);
  }
}

// After "No" every chunk is still moved. 250 × 512 = 128000 bytes prints as 0.1MB.
TEST_F(TransferFrame, CancelAnsweredNoGoesOn) {
  CScriptedMessageBox boxes({IDNO});
  m_host.m_cancelAtPolls = {1};
  EXPECT_TRUE(RunSectors(250, 512));
  EXPECT_EQ(boxes.m_asked.size(), 1u);
  EXPECT_EQ(m_host.Positions(), (Positions{100, 200, 250}));
  EXPECT_EQ(m_host.LastCaption(), "Reading has completed. 0.1MByte");
}

TEST_F(TransferFrame, FailedCaptionShowsTheMegabytesBeforeTheFailingChunk) {
  EXPECT_FALSE(RunSectors(250, 65536, 200));
  EXPECT_EQ(m_host.LastCaption(), "Error at reading(12.5MB)");
  EXPECT_EQ(m_host.Positions(), (Positions{100, 200}));
}

// Chunk 1 is the second Take, so the failure lies at byte 100 × 512, and exactly that much was
// done before it.
TEST_F(TransferFrame, TheOutcomeKeepsTheSideTheCodeAndWhere) {
  CTransferRun run(m_seam, &m_host, BACKUP_TEXTS);
  run.Begin(250, 250 * 512);
  CZeroSource source(100 * 512, 1);
  CNullSink sink;
  EXPECT_EQ(Transfer(run, source, sink, 250, 512), EngineEnd::Failed);
  const RunOutcome& outcome = run.Result();
  EXPECT_EQ(outcome.eEnd, EngineEnd::Failed);
  EXPECT_EQ(outcome.eSide, RunSide::Disk);
  EXPECT_EQ(outcome.nError, 5);
  EXPECT_EQ(outcome.nOffset, 100u * 512);
  EXPECT_EQ(outcome.nDoneBytes, 100u * 512);
}

// 2^24 sectors of 512 bytes are 2^33 bytes, beyond 32 bits. The run is driven directly, without
// Transfer.
TEST_F(TransferFrame, EightGiBDoesNotWrap) {
  const std::uint32_t N = 16777216;  // 8 GiB of 512-byte sectors
  CTransferRun run(m_seam, &m_host, BACKUP_TEXTS);
  run.Begin(N, std::uint64_t(N) * 512);
  run.Progress(N, std::uint64_t(N) * 512);
  run.Done();
  EXPECT_EQ(m_host.Captions(),
            (Strings{"reading (8192.0MB/8192.0MB) ESC:Cancel", "Reading has completed.8192.0MByte"}));
}

// 15 << 19 is 7864320 bytes, 7.5MB. The verify run shows only its outcome caption, and the
// 512-byte fill run shows 0.0MB.
TEST_F(TransferFrame, VerifyOutcomeAndFillTexts) {
  {
    CTransferRun run(m_seam, &m_host, VERIFY_TEXTS);
    run.Begin(0, 0);
    run.Outcome(MSG_VERIFY_DONE, std::uint64_t(15) << 19);
  }
  {
    CTransferRun run(m_seam, &m_host, FILL_TEXTS);
    run.Begin(1, 512);
    run.Progress(1, 512);
    run.Done();
  }
  EXPECT_EQ(m_host.Captions(),
            (Strings{"Match.  7.5MByte", "Writing (0.0MB/0.0MB) ESC:Cancel", "Writing has completed. 0.0MByte"}));
}

// The captions and question come from the Japanese texts, while the " ESC:Cancel" suffix is
// unchanged.
TEST_F(TransferFrame, CaptionsFollowTheInterfaceLanguage) {
  SetUiLanguage(UiLanguage::Japanese);
  CScriptedMessageBox boxes({IDYES});
  m_host.m_cancelAtPolls = {1};
  EXPECT_FALSE(RunSectors(250, 65536));
  EXPECT_EQ(m_host.Captions(), (Strings{"読込中 (6.2MB/15.6MB) ESC:Cancel", "読込を中止しました。(6.2MB)"}));
  ASSERT_EQ(boxes.m_asked.size(), 1u);
  EXPECT_EQ(boxes.m_asked[0].first, "読込を中止しますか？");
}

class SilentErrorsSeam : public LinuxDeviceSeam {
public:
  // Gives no text for code 28, so the box must fall back to showing the code.
  std::string ErrorText(int nError) override { return nError == 28 ? std::string() : LinuxDeviceSeam::ErrorText(nError); }
};

TEST_F(TransferFrame, SystemErrorBoxShowsTheSystemTextOrTheCode) {
  SilentErrorsSeam seam;
  CScriptedMessageBox boxes;
  {
    CTransferRun run(seam, &m_host, RESTORE_TEXTS);
    run.SystemErrorBox(5);   // EIO
    run.SystemErrorBox(28);  // a code without text
  }
  ASSERT_EQ(boxes.m_asked.size(), 2u);
  EXPECT_EQ(boxes.m_asked[0].first, seam.LinuxDeviceSeam::ErrorText(5));
  EXPECT_FALSE(boxes.m_asked[0].first.empty());
  EXPECT_EQ(boxes.m_asked[0].second, MB_OK | MB_ICONHAND);
  // The fallback shows the code in hex: 28 is 0x1C.
  EXPECT_EQ(boxes.m_asked[1].first, "E1Ch");
}

// With no host, PollCancel never cancels and GoOn stays true, so the calls are expected to run
// without a host and the run still counts as going on.
TEST_F(TransferFrame, WithoutAHostNothingIsShownAndNothingCancels) {
  CTransferRun run(m_seam, nullptr, BACKUP_TEXTS);
  run.Begin(100, 51200);
  run.Progress(100, 51200);
  EXPECT_FALSE(run.PollCancel());
  run.Done();
  EXPECT_TRUE(run.GoOn());
}

}  // namespace
