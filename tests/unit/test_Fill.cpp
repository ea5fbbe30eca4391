/*
 * These tests check DiskAccess::Fill, which writes one byte value over the whole simulated disk.
 * They cover the write requests it sends, the positions it reports, how chunks are gathered into
 * MiB-aligned requests, how flushes trail the writes by at most a window, what a failure shows and
 * returns, and that a cancel keeps what was already written. The first test and the failure test
 * build a fresh CCaseRow for each case, so every case starts with its own disk, host and message
 * boxes.
 */
#include <algorithm>
#include <cerrno>

#include "EngineFixture.h"
#include "imaging/run/EngineEnd.h"
#include "imaging/transfer/DiskSink.h"
#include "imaging/transfer/FlushBehind.h"

namespace {

class Fill : public EngineFixture {};

TEST_F(Fill, WritesTheByteEverywhereFromOneBuffer) {
  for (const int nValue : {0x00, 0xFF}) {
    SCOPED_TRACE(nValue);
    // 250 sectors of 512 bytes is 128,000 bytes, less than a MiB, so one write at offset 0 covers
    // it all. Positions come every 100 sectors plus the end: 100, 200, 250. 128,000 / 1,048,576 is
    // 0.12, shown as 0.1MByte.
    CCaseRow row(m_sim, 250, 512);
    // The patterned start means any byte that Fill skipped would differ from the fill value.
    row.m_simDisk.bPattern = true;
    ASSERT_EQ(row.Open(true), 0);

    const EngineEnd end = row.m_disk.Fill(nValue);

    EXPECT_EQ(TransferOffsets(row.m_sim, SimCallKind::WriteAt), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(TransferSizes(row.m_sim, SimCallKind::WriteAt), (std::vector<std::size_t>{128000}));
    EXPECT_EQ(row.m_host.Positions(), (Positions{100, 200, 250}));
    EXPECT_EQ(row.m_sim.Contents(DISK, 0, 250 * 512), Bytes(250 * 512, static_cast<std::uint8_t>(nValue)));
    EXPECT_EQ(row.m_host.LastCaption(), "Writing has completed. 0.1MByte");
    EXPECT_EQ(end, EngineEnd::Completed);
  }
}

// Chunks of 100 sectors are gathered into requests of a whole MiB, each
// starting at a multiple of one, and the last takes what is left.
TEST_F(Fill, WritesInLongAlignedRequests) {
  constexpr std::size_t MIB = CDiskSink::BATCH_BYTES;
  // 7000 sectors of 512 bytes is 3,584,000 bytes: three whole MiB plus 438,272 bytes, so four
  // requests. 7000 / 100 gives 70 chunk positions.
  AddDisk(7000, 512);
  ASSERT_EQ(Open(true).Fill(0xFF), EngineEnd::Completed);
  EXPECT_EQ(TransferOffsets(m_sim, SimCallKind::WriteAt), (std::vector<std::uint64_t>{0, MIB, 2 * MIB, 3 * MIB}));
  EXPECT_EQ(TransferSizes(m_sim, SimCallKind::WriteAt), (std::vector<std::size_t>{MIB, MIB, MIB, 7000 * 512 - 3 * MIB}));
  EXPECT_EQ(m_host.Positions().size(), 70u);
  EXPECT_EQ(DiskBytes(0, 7000 * 512), Bytes(7000 * 512, 0xFF));
}

// On a disk of several windows the flushes follow the writes: a flush that
// finished covers at most the writes that came before it, and no write may
// start more than a window beyond that.
TEST_F(Fill, FlushesBehindTheWritesOnADiskLargerThanTheWindow) {
  constexpr std::uint64_t WINDOW = CFlushBehind::WINDOW_BYTES;
  // 4096-byte sectors totalling two and a half windows.
  AddDisk(5 * WINDOW / 2 / 4096, 4096);
  ASSERT_EQ(Open(true).Fill(0xFF), EngineEnd::Completed);
  std::uint64_t nWritten = 0;  // end of the writes recorded so far
  std::uint64_t nFlushed = 0;  // end of the writes before the last flush
  for (const SimCall& call : m_sim.Calls()) {
    // nFlushed takes the end of the writes seen so far, which is all that flush could have
    // covered.
    if (call.kind == SimCallKind::Flush) nFlushed = nWritten;
    if (call.kind != SimCallKind::WriteAt) continue;
    ASSERT_LE(call.nOffset, nFlushed + WINDOW) << "a write at " << call.nOffset << " with no flush since "
                                               << nFlushed;
    nWritten = std::max<std::uint64_t>(nWritten, call.nOffset + call.nDone);
  }
  EXPECT_EQ(nWritten, 5 * WINDOW / 2);
}

// script prepares the simulated disk to fail; nError is the errno whose text the box must show.
struct FailureCase {
  const char* pszName;
  void (*script)(SimDisk&);
  int nError;
  const char* pszCaption;
};

TEST_F(Fill, FailuresShowTheSystemTextThenTheCaption) {
  // With 4096-byte sectors and 100-sector chunks, a failure at sector 220 falls in the third
  // chunk. The two chunks written before it are 819,200 bytes, shown as 0.8MB.
  const FailureCase cases[] = {
      {"write-protected card", [](SimDisk& d) { d.bWriteProtected = true; }, EROFS,
       "A disk write-write error occurred. Writing has cancelled.(0.0MB)"},
      {"write fails in the third chunk", [](SimDisk& d) { d.nWriteFailAt = 220 * 4096; }, EIO,
       "A disk write-write error occurred. Writing has cancelled.(0.8MB)"},
      {"flush fails", [](SimDisk& d) { d.nFlushError = EIO; }, EIO,
       "A disk write-write error occurred. Writing has cancelled.(0.0MB)"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    CCaseRow row(m_sim);
    c.script(row.m_simDisk);
    ASSERT_EQ(row.Open(true), 0);

    const EngineEnd end = row.m_disk.Fill(0xFF);

    // Exactly one MB_OK box with the system's error text, followed by the failure caption.
    ASSERT_EQ(row.m_boxes.m_asked.size(), 1u);
    EXPECT_EQ(row.m_boxes.m_asked[0].first, row.m_sim.ErrorText(c.nError));
    EXPECT_EQ(row.m_boxes.m_asked[0].second, unsigned{MB_OK | MB_ICONHAND});
    EXPECT_EQ(row.m_host.LastCaption(), c.pszCaption);
    EXPECT_EQ(end, EngineEnd::Failed);
  }
}

TEST_F(Fill, CancelKeepsTheChunksWritten) {
  // 0xAA marks the unwritten sectors. Cancelling at the second poll leaves 200 sectors zeroed
  // (819,200 bytes, 0.8MB) and the last 50 still 0xAA.
  AddDisk(250, 4096).nFillByte = 0xAA;
  m_host.m_cancelAtPolls = {2};
  CScriptedMessageBox boxes({IDYES});
  const EngineEnd end = Open(true).Fill(0x00);
  EXPECT_EQ(m_host.LastCaption(), "Writing has cancelled(0.8MB)");
  EXPECT_EQ(DiskBytes(0, 200 * 4096), Bytes(200 * 4096, 0));
  EXPECT_EQ(DiskBytes(200 * 4096, 50 * 4096), Bytes(50 * 4096, 0xAA));
  EXPECT_EQ(end, EngineEnd::Cancelled);
}

}  // namespace
