// Restore, fill and Verify of one image on several disks in one run, on the
// simulated back end: each disk gets what a run of it alone would give, a
// disk that fails or stalls ends alone, the decoded image held in memory
// stays within its window, and a cancel ends every disk.

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "EngineFixture.h"
#include "imagefile/ImageReader.h"
#include "imaging/engines/SeveralDisks.h"
#include "imaging/run/RunChannel.h"
#include "imaging/transfer/DiskSink.h"

namespace {

constexpr std::uint32_t BPS = 512;
constexpr std::uint64_t CHUNK = 100 * BPS;

class SeveralDisks : public EngineFixture {
protected:
  // Simulated disks numbered from 11, each of its number of sectors, all
  // holding 0xAA, each opened as Open would leave it.
  void AddDisks(const std::vector<std::uint32_t>& sectors, std::uint32_t nBps = BPS) {
    for (std::size_t i = 0; i < sectors.size(); ++i) {
      const int nNumber = 11 + static_cast<int>(i);
      m_sim.AddDisk(nNumber, "sd" + std::string(1, static_cast<char>('b' + i)), std::uint64_t{sectors[i]} * nBps, nBps)
          .nFillByte = 0xAA;
    }
  }
  std::vector<DiskAccess*> OpenAll(std::size_t nDisks, bool bWrite) {
    std::vector<DiskAccess*> disks;
    for (std::size_t i = 0; i < nDisks; ++i) {
      auto pDisk = std::make_unique<DiskAccess>(m_sim);
      const int nNumber = 11 + static_cast<int>(i);
      EXPECT_EQ(m_sim.OpenDisk(nNumber, bWrite, pDisk->m_hDisk), 0);
      std::uint64_t nBytes = 0;
      EXPECT_EQ(m_sim.GetDiskLength(pDisk->m_hDisk, nBytes), 0);
      EXPECT_EQ(m_sim.GetGeometry(pDisk->m_hDisk, pDisk->m_nBytesPerSector, pDisk->m_nMediaType), 0);
      pDisk->m_nSectorCount = static_cast<std::uint32_t>(nBytes / pDisk->m_nBytesPerSector);
      pDisk->m_nDiskNumber = nNumber;
      disks.push_back(pDisk.get());
      m_disks.push_back(std::move(pDisk));
    }
    m_sim.ClearCalls();
    return disks;
  }
  void TearDown() override {
    for (auto& pDisk : m_disks) pDisk->Close();
    m_disks.clear();
    EngineFixture::TearDown();
  }

  std::vector<RunOutcome> Run(SeveralDisksKind kind, const std::vector<DiskAccess*>& disks,
                              const CSeveralDisksTuning& tuning = {}, int nFillValue = 0) {
    CImageReader image(m_sim);
    if (kind != SeveralDisksKind::Fill) {
      EXPECT_EQ(image.Open(m_strImage), 0);
    }
    return RunOnSeveralDisks(kind, disks, kind == SeveralDisksKind::Fill ? nullptr : &image, nFillValue, &m_host,
                             m_sim, tuning);
  }

  // Index in the record of the first and last request of a kind to a disk;
  // -1 when none.
  int FirstRequest(SimCallKind kind, int nDisk) {
    const std::vector<SimCall> calls = m_sim.Calls();
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].kind == kind && calls[i].nDiskNumber == nDisk) return static_cast<int>(i);
    return -1;
  }
  int LastRequest(SimCallKind kind, int nDisk) {
    const std::vector<SimCall> calls = m_sim.Calls();
    for (std::size_t i = calls.size(); i-- > 0;)
      if (calls[i].kind == kind && calls[i].nDiskNumber == nDisk) return static_cast<int>(i);
    return -1;
  }

  std::vector<std::unique_ptr<DiskAccess>> m_disks;
};

// What a Restore of image leaves on a disk of nSectors: the image's
// sectors up to the disk's end, the partial last one padded with zeros.
Bytes Written(const Bytes& image, std::uint32_t nSectors) {
  const std::uint64_t nImageSectors = (image.size() + BPS - 1) / BPS;
  Bytes written(image.begin(), image.end());
  written.resize(std::min<std::uint64_t>(nSectors, nImageSectors) * BPS, 0);
  return written;
}

TEST_F(SeveralDisks, RestoreGivesEachDiskTheImageAndTheDigestOfWhatItReceived) {
  // The third disk is shorter than the image and gets its first 400 sectors;
  // a fourth disk, not named, is never touched.
  AddDisks({1000, 1000, 400, 1000});
  const Bytes image = PatternBytes(700 * BPS + 200, 5);
  WriteImage(image);
  const std::vector<DiskAccess*> disks = OpenAll(4, true);

  const std::vector<RunOutcome> outcomes = Run(SeveralDisksKind::Restore, {disks[0], disks[1], disks[2]});

  ASSERT_EQ(outcomes.size(), 3u);
  const std::uint32_t sectors[] = {701, 701, 400};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Bytes expected = Written(image, sectors[i]);
    EXPECT_EQ(outcomes[i].eEnd, EngineEnd::Completed);
    EXPECT_EQ(outcomes[i].strDigest, Md5Hex(expected));
    EXPECT_EQ(m_sim.Contents(11 + static_cast<int>(i), 0, expected.size()), expected);
    EXPECT_EQ(m_sim.Contents(11 + static_cast<int>(i), expected.size(), BPS), Bytes(BPS, 0xAA));
    EXPECT_GT(LastRequest(SimCallKind::Flush, 11 + static_cast<int>(i)),
              LastRequest(SimCallKind::WriteAt, 11 + static_cast<int>(i)));
  }
  EXPECT_EQ(FirstRequest(SimCallKind::WriteAt, 14), -1);
  // The run as a whole: the longest disk's sectors, chunk by chunk.
  EXPECT_EQ(m_host.Ranges(), Positions{701});
  EXPECT_EQ(m_host.Positions(), (Positions{100, 200, 300, 400, 500, 600, 700, 701}));
  EXPECT_EQ(m_host.LastCaption(), "Writing has completed. 0.3MByte");
}

TEST_F(SeveralDisks, FillWritesTheByteOnEveryDisk) {
  AddDisks({250, 300});
  const std::vector<DiskAccess*> disks = OpenAll(2, true);
  const std::vector<RunOutcome> outcomes = Run(SeveralDisksKind::Fill, disks, {}, 0xFF);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].eEnd, EngineEnd::Completed);
  EXPECT_EQ(outcomes[1].eEnd, EngineEnd::Completed);
  EXPECT_EQ(m_sim.Contents(11, 0, 250 * BPS), Bytes(250 * BPS, 0xFF));
  EXPECT_EQ(m_sim.Contents(12, 0, 300 * BPS), Bytes(300 * BPS, 0xFF));
  EXPECT_EQ(m_host.Positions(), (Positions{100, 200, 300}));
}

// Each disk is written as a single Restore writes it: aligned requests of a
// MiB, past the kernel's cache, which is switched back at the end.
TEST_F(SeveralDisks, EachDiskTakesLongDirectRequests) {
  constexpr std::uint64_t MIB = CDiskSink::BATCH_BYTES;
  AddDisks({5000, 5000});
  const std::vector<DiskAccess*> disks = OpenAll(2, true);
  const std::vector<RunOutcome> outcomes = Run(SeveralDisksKind::Fill, disks, {}, 0xFF);
  ASSERT_EQ(outcomes.size(), 2u);
  for (int nDisk : {11, 12}) {
    SCOPED_TRACE(nDisk);
    EXPECT_EQ(outcomes[static_cast<std::size_t>(nDisk - 11)].eEnd, EngineEnd::Completed);
    std::vector<std::uint64_t> offsets;
    std::vector<std::size_t> sizes;
    std::vector<bool> switches;
    for (const SimCall& call : m_sim.Calls()) {
      if (call.nDiskNumber != nDisk) continue;
      if (call.kind == SimCallKind::SetDirectWrites) switches.push_back(call.bWrite);
      if (call.kind != SimCallKind::WriteAt) continue;
      offsets.push_back(call.nOffset);
      sizes.push_back(call.nDone);
    }
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, MIB, 2 * MIB}));
    EXPECT_EQ(sizes, (std::vector<std::size_t>{MIB, MIB, 5000 * BPS - 2 * MIB}));
    EXPECT_EQ(switches, (std::vector<bool>{true, false}));
    EXPECT_EQ(m_sim.Contents(nDisk, 0, 5000 * BPS), Bytes(5000 * BPS, 0xFF));
  }
}

TEST_F(SeveralDisks, AFailingDiskEndsAloneWithItsReasonWhileTheOthersComplete) {
  struct FailureCase {
    const char* pszName;
    void (*fnFault)(SimDisk& disk);
    int nError;
    std::uint64_t nOffset;
    const char* pszCaption;
  };
  const FailureCase cases[] = {
      {"write error", [](SimDisk& d) { d.nWriteFailAt = 2500 * BPS; d.nWriteError = EIO; }, EIO, 2500 * BPS,
       "A disk write-write error occurred. Writing has cancelled.(1.2MB)"},
      {"read-only card", [](SimDisk& d) { d.bWriteProtected = true; }, EROFS, 0,
       "A disk write-write error occurred. Writing has cancelled.(0.0MB)"},
      // The second request of a MiB takes the card away: nothing of it
      // arrived, the first MiB did.
      {"card removed", [](SimDisk& d) { d.nVanishAt = 2550 * BPS; }, ENODEV, CDiskSink::BATCH_BYTES,
       "A disk write-write error occurred. Writing has cancelled.(1.0MB)"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    SimDeviceSeam sim;
    for (int nDisk : {11, 12, 13}) sim.AddDisk(nDisk, "sd" + std::to_string(nDisk), 3000 * BPS, BPS);
    c.fnFault(sim.Disk(12));
    const Bytes image = PatternBytes(2900 * BPS, 7);
    WriteImage(image);
    std::vector<std::unique_ptr<DiskAccess>> owned;
    std::vector<DiskAccess*> disks;
    for (int nDisk : {11, 12, 13}) {
      owned.push_back(std::make_unique<DiskAccess>(sim));
      DiskAccess& disk = *owned.back();
      ASSERT_EQ(sim.OpenDisk(nDisk, true, disk.m_hDisk), 0);
      disk.m_nSectorCount = 3000;
      disk.m_nBytesPerSector = BPS;
      disk.m_nDiskNumber = nDisk;
      disks.push_back(&disk);
    }
    CRecordingHost host;
    CScriptedMessageBox boxes;
    CImageReader reader(sim);
    ASSERT_EQ(reader.Open(m_strImage), 0);

    const std::vector<RunOutcome> outcomes =
        RunOnSeveralDisks(SeveralDisksKind::Restore, disks, &reader, 0, &host, sim);

    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].eEnd, EngineEnd::Completed);
    EXPECT_EQ(outcomes[2].eEnd, EngineEnd::Completed);
    EXPECT_EQ(outcomes[0].strDigest, Md5Hex(image));
    EXPECT_EQ(sim.Contents(13, 0, image.size()), image);
    EXPECT_EQ(outcomes[1].eEnd, EngineEnd::Failed);
    EXPECT_EQ(outcomes[1].eSide, RunSide::Disk);
    EXPECT_EQ(outcomes[1].nError, c.nError);
    EXPECT_EQ(outcomes[1].nOffset, c.nOffset);
    EXPECT_TRUE(outcomes[1].strDigest.empty());
    // No box in the middle of the run: the failing disk's reason is in its
    // outcome; the caption left is the one its own run would have left.
    EXPECT_TRUE(boxes.m_asked.empty());
    EXPECT_EQ(host.LastCaption(), c.pszCaption);
    for (auto& pDisk : owned) pDisk->Close();
  }
}

TEST_F(SeveralDisks, AStalledDiskEndsAloneAndHoldsTheOthersNoLonger) {
  // Every request of the second disk takes 3 s, far over the stall time;
  // the image is many windows long, so the others could not finish if the
  // stalled disk still held the window.
  AddDisks({3000, 3000, 3000});
  const Bytes image = PatternBytes(2000 * BPS, 9);
  WriteImage(image);
  const std::vector<DiskAccess*> disks = OpenAll(3, true);
  m_sim.Disk(12).nStallMs = 3000;
  CSeveralDisksTuning tuning;
  tuning.nWindowBytes = 4 * CHUNK;
  tuning.stallTimeout = std::chrono::milliseconds(500);

  const std::vector<RunOutcome> outcomes = Run(SeveralDisksKind::Restore, disks, tuning);

  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[0].eEnd, EngineEnd::Completed);
  EXPECT_EQ(outcomes[2].eEnd, EngineEnd::Completed);
  EXPECT_EQ(m_sim.Contents(11, 0, image.size()), image);
  EXPECT_EQ(outcomes[1].eEnd, EngineEnd::Failed);
  EXPECT_EQ(outcomes[1].nError, ETIMEDOUT);
  EXPECT_EQ(outcomes[1].strReason, "no progress for 0.5 s");
  // The other disks were written to their end before the stalled disk's
  // first request returned; the stalled disk got no request after it.
  const int nStalledWrite = FirstRequest(SimCallKind::WriteAt, 12);
  EXPECT_LT(LastRequest(SimCallKind::Flush, 11), nStalledWrite);
  EXPECT_LT(LastRequest(SimCallKind::Flush, 13), nStalledWrite);
  EXPECT_EQ(LastRequest(SimCallKind::WriteAt, 12), nStalledWrite);
  EXPECT_EQ(LastRequest(SimCallKind::Flush, 12), -1);
}

TEST_F(SeveralDisks, TheImageIsReadNoFurtherAheadOfTheSlowestDiskThanTheWindow) {
  AddDisks({6000, 6000});
  const Bytes image = PatternBytes(6000 * BPS, 11);
  WriteImage(image);
  const std::vector<DiskAccess*> disks = OpenAll(2, true);
  m_sim.Disk(12).nStallMs = 30;
  CSeveralDisksTuning tuning;
  tuning.nWindowBytes = 4 * CHUNK;

  const std::vector<RunOutcome> outcomes = Run(SeveralDisksKind::Restore, disks, tuning);

  EXPECT_EQ(outcomes[0].eEnd, EngineEnd::Completed);
  EXPECT_EQ(outcomes[1].eEnd, EngineEnd::Completed);
  EXPECT_EQ(m_sim.Contents(12, 0, image.size()), image);
  // At each read of the image, the slow disk had been written that far
  // less the window and the request it was gathering at most.
  std::uint64_t nSlowWritten = 0;
  std::uint64_t nMostAhead = 0;
  for (const SimCall& call : m_sim.Calls()) {
    if (call.kind == SimCallKind::WriteAt && call.nDiskNumber == 12) nSlowWritten += call.nDone;
    if (call.kind == SimCallKind::ReadFile || call.kind == SimCallKind::ReadFileAt)
      nMostAhead = std::max(nMostAhead, call.nOffset + call.nDone - std::min(nSlowWritten, call.nOffset + call.nDone));
  }
  EXPECT_LE(nMostAhead, 4 * CHUNK + CDiskSink::BATCH_BYTES);
  EXPECT_GT(nMostAhead, 0u);
}

TEST_F(SeveralDisks, CancelEndsEveryDiskEachFlushed) {
  AddDisks({30000, 30000, 30000});
  WriteImage(PatternBytes(30000 * BPS, 13));
  const std::vector<DiskAccess*> disks = OpenAll(3, true);
  for (int nDisk : {11, 12, 13}) m_sim.Disk(nDisk).nStallMs = 20;
  m_host.m_cancelAtPolls = {2};
  CScriptedMessageBox boxes({IDYES});

  const std::vector<RunOutcome> outcomes = Run(SeveralDisksKind::Restore, disks);

  ASSERT_EQ(outcomes.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const int nDisk = 11 + static_cast<int>(i);
    EXPECT_EQ(outcomes[i].eEnd, EngineEnd::Cancelled);
    EXPECT_TRUE(outcomes[i].strDigest.empty());
    EXPECT_LT(outcomes[i].nDoneBytes, 30000u * BPS);
    EXPECT_GT(LastRequest(SimCallKind::Flush, nDisk), LastRequest(SimCallKind::WriteAt, nDisk));
  }
  EXPECT_EQ(m_host.LastCaption(), "Writing has cancelled(0.1MB)");
  EXPECT_EQ(m_host.Positions(), (Positions{100, 200}));
}

TEST_F(SeveralDisks, VerifyTellsTheDiskThatDiffersAndMatchesTheOthers) {
  AddDisks({1000, 1000, 1000});
  const Bytes image = PatternBytes(600 * BPS + 77, 15);
  WriteImage(image);
  for (int nDisk : {11, 12, 13}) m_sim.SetContents(nDisk, 0, image.data(), image.size());
  const std::uint8_t other = static_cast<std::uint8_t>(image[150 * BPS + 7] ^ 0x40);
  m_sim.SetContents(12, 150 * BPS + 7, &other, 1);

  const std::vector<RunOutcome> outcomes = Run(SeveralDisksKind::Verify, OpenAll(3, false));

  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[0].eEnd, EngineEnd::Completed);
  EXPECT_EQ(outcomes[2].eEnd, EngineEnd::Completed);
  EXPECT_EQ(outcomes[0].strDigest, Md5Hex(image));
  EXPECT_EQ(outcomes[2].strDigest, Md5Hex(image));
  EXPECT_EQ(outcomes[1].eEnd, EngineEnd::Mismatch);
  ASSERT_TRUE(outcomes[1].nFirstDifference.has_value());
  EXPECT_EQ(*outcomes[1].nFirstDifference, 150u * BPS + 7);
  EXPECT_EQ(m_host.LastCaption(), "Does not match.  0.1MByte");
  EXPECT_EQ(FirstRequest(SimCallKind::WriteAt, 11), -1);
}

TEST_F(SeveralDisks, ADiskOfAnotherSectorSizeIsRefusedAlone) {
  m_sim.AddDisk(11, "sdb", 400 * 512, 512);
  m_sim.AddDisk(12, "sdc", 100 * 4096, 4096);
  WriteImage(PatternBytes(300 * 512, 17));
  const std::vector<DiskAccess*> disks = OpenAll(2, true);
  const std::vector<RunOutcome> outcomes = Run(SeveralDisksKind::Restore, disks);
  EXPECT_EQ(outcomes[0].eEnd, EngineEnd::Completed);
  EXPECT_EQ(outcomes[1].eEnd, EngineEnd::Refused);
  EXPECT_FALSE(outcomes[1].strReason.empty());
  EXPECT_EQ(FirstRequest(SimCallKind::WriteAt, 12), -1);
}

// The refused disk's reason names both sector sizes in the interface
// language.
TEST_F(SeveralDisks, TheOtherSectorSizeIsToldInTheInterfaceLanguage) {
  m_sim.AddDisk(11, "sdb", 400 * 512, 512);
  m_sim.AddDisk(12, "sdc", 100 * 4096, 4096);
  WriteImage(PatternBytes(300 * 512, 17));
  const std::vector<DiskAccess*> disks = OpenAll(2, true);
  const std::pair<UiLanguage, const char*> cases[] = {
      {UiLanguage::English, "its sectors of 4096 bytes differ from the first disk's of 512 bytes"},
      {UiLanguage::Japanese, "セクターの大きさ 4096 バイトが、最初のディスクの 512 バイトと異なります"},
  };
  for (const auto& [eLanguage, pszReason] : cases) {
    SetUiLanguage(eLanguage);
    const std::vector<RunOutcome> outcomes = Run(SeveralDisksKind::Restore, disks);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].strReason, pszReason);
  }
}

}  // namespace

namespace {

class CIgnoredView : public CProgressView {
public:
  void SetRange(std::uint32_t) override {}
  void SetPos(std::uint32_t) override {}
  void SetCaption(const std::string&) override {}
  void SetEndCaption(const RunEndCaption&) override {}
};

// While the front end asks the cancel question no disk is written, as in a
// run on one disk; No lets every disk go on to its end.
TEST_F(SeveralDisks, NoDiskIsWrittenWhileTheCancelQuestionIsOpen) {
  // 300 chunks of 5 ms each: the run lasts well beyond the question.
  AddDisks({30000, 30000});
  const Bytes image = PatternBytes(30000 * BPS, 19);
  WriteImage(image);
  const std::vector<DiskAccess*> disks = OpenAll(2, true);
  for (int nDisk : {11, 12}) m_sim.Disk(nDisk).nStallMs = 5;
  CIgnoredView view;
  CRunChannel channel(view);
  CImageReader reader(m_sim);
  ASSERT_EQ(reader.Open(m_strImage), 0);
  std::vector<RunOutcome> outcomes;
  std::thread run([&] {
    outcomes = RunOnSeveralDisks(SeveralDisksKind::Restore, disks, &reader, 0, &channel, m_sim);
  });
  while (m_sim.CountCalls(SimCallKind::WriteAt) < 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(channel.Cancel().BeginQuestion());
  // The requests in flight, and those of a disk past its poll as the
  // question came, come back (on a slow machine, later); then nothing more
  // is written.
  int nWrites = -1;
  for (int i = 0; i < 50 && m_sim.CountCalls(SimCallKind::WriteAt) != nWrites; ++i) {
    nWrites = m_sim.CountCalls(SimCallKind::WriteAt);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::WriteAt), nWrites);
  channel.Cancel().Answer(false);
  run.join();
  channel.RunPending();
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].eEnd, EngineEnd::Completed);
  EXPECT_EQ(outcomes[1].eEnd, EngineEnd::Completed);
  EXPECT_EQ(m_sim.Contents(12, 0, image.size()), image);
}

}  // namespace
