#include "imaging/engines/SeveralDisks.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "app/FillText.h"
#include "app/FormatText.h"
#include "app/Messages.h"
#include "imagefile/ImageReader.h"
#include "imaging/digest/Md5Cuts.h"
#include "imaging/engines/DiskAccess.h"
#include "imaging/engines/DiskWriter.h"
#include "imaging/engines/ImageDigests.h"
#include "imaging/engines/ImageProblemText.h"
#include "imaging/engines/ImageSectors.h"
#include "imaging/run/ProgressHost.h"
#include "imaging/run/TransferFrame.h"
#include "imaging/transfer/ChunkWindow.h"
#include "imaging/transfer/EngineReads.h"

namespace {

constexpr std::chrono::milliseconds FOLLOW_TICK{50};
// The image's digest takes up to this many bytes the window already holds
// at once: its threads are then woken a few times per MiB, not per chunk.
constexpr std::size_t DIGEST_STRETCH_BYTES = 1u << 20;

CDiskWriter::Kind WriterKind(SeveralDisksKind kind) {
  switch (kind) {
    case SeveralDisksKind::Restore:
      return CDiskWriter::Kind::Restore;
    case SeveralDisksKind::Fill:
      return CDiskWriter::Kind::Fill;
    default:
      return CDiskWriter::Kind::Verify;
  }
}

const EngineTexts& TextsOf(SeveralDisksKind kind) {
  switch (kind) {
    case SeveralDisksKind::Restore:
      return RESTORE_TEXTS;
    case SeveralDisksKind::Fill:
      return FILL_TEXTS;
    default:
      return VERIFY_TEXTS;
  }
}

// What a run of this disk alone would move: Restore the image's sectors (a
// partial last one counts when all but 100 of its bytes are there) up to the
// disk's end, fill the whole disk, Verify the length both have.
CDiskWriter::CTarget TargetOf(SeveralDisksKind kind, DiskAccess& disk, const CImageReader* pImage) {
  CDiskWriter::CTarget target;
  target.hDisk = disk.m_hDisk;
  target.nDiskNumber = disk.m_nDiskNumber;
  target.nBps = disk.m_nBytesPerSector;
  const std::uint64_t nBps = target.nBps;
  target.nSectors = disk.m_nSectorCount;
  if (kind == SeveralDisksKind::Restore) {
    disk.m_nSectorCount =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(disk.m_nSectorCount, ImageSectors(pImage->Size(), nBps)));
    target.nSectors = disk.m_nSectorCount;
  }
  target.nTotalBytes = target.nSectors * nBps;
  if (kind == SeveralDisksKind::Verify && target.nTotalBytes > pImage->Size()) {
    target.nSectors = static_cast<std::uint32_t>(ImageSectors(pImage->Size(), nBps));
    target.nTotalBytes = pImage->Size();
  }
  return target;
}

class CSeveralDisksRun {
public:
  CSeveralDisksRun(SeveralDisksKind kind, CImageReader* pImage, int nFillValue, CProgressHost* pProgress,
                   DeviceSeam& seam, const CSeveralDisksTuning& tuning)
      : m_kind(kind),
        m_pImage(pImage),
        m_nFillValue(nFillValue),
        m_pProgress(pProgress),
        m_seam(seam),
        m_tuning(tuning),
        m_run(seam, pProgress, TextsOf(kind)) {}

  std::vector<RunOutcome> Run(const std::vector<DiskAccess*>& disks);

private:
  void StartImage(bool bStoredFileMd5);
  void Follow();
  // The position of the least advanced disk still in the run: a completed
  // disk counts as at the end, a failed one not at all. False when none is.
  bool LeastAdvanced(std::uint32_t& nLeast) const;
  void CheckStalls();
  void DigestLoop();
  void FinishDigests();
  void EndCaption();

  SeveralDisksKind m_kind;
  CImageReader* m_pImage;
  int m_nFillValue;
  CProgressHost* m_pProgress;
  DeviceSeam& m_seam;
  CSeveralDisksTuning m_tuning;
  CTransferRun m_run;

  std::uint64_t m_nBps = 0;
  std::uint32_t m_nSectors = 0;  // of the longest disk's run
  std::uint64_t m_nTotalBytes = 0;
  std::vector<CDiskWriter::CTarget> m_targets;
  std::atomic<bool> m_bCancel{false};
  CProgressBell m_bell;
  std::vector<std::unique_ptr<CDiskWriter>> m_writers;

  std::unique_ptr<CMd5Cuts> m_pCuts;
  std::unique_ptr<CImageDigests> m_pDigests;
  std::unique_ptr<CChunkWindow> m_pWindow;
  std::atomic<std::uint64_t> m_nDigestTarget{0};
  std::thread m_digester;
};

std::vector<RunOutcome> CSeveralDisksRun::Run(const std::vector<DiskAccess*>& disks) {
  std::vector<RunOutcome> outcomes(disks.size());
  if (disks.empty()) return outcomes;
  // One chunk of the image serves every disk: all of them have the
  // sector size of the first, and a disk of another is refused alone.
  m_nBps = disks.front()->m_nBytesPerSector;
  std::vector<std::size_t> run;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    if (disks[i]->m_nBytesPerSector != m_nBps) {
      outcomes[i].eEnd = EngineEnd::Refused;
      outcomes[i].eSide = RunSide::Disk;
      outcomes[i].strReason = FillText(LoadMessage(248, "DISK_OTHER_SECTOR_SIZE"),
                                       {FormatText("%u", disks[i]->m_nBytesPerSector),
                                        FormatText("%u", static_cast<unsigned>(m_nBps))});
      continue;
    }
    m_targets.push_back(TargetOf(m_kind, *disks[i], m_pImage));
    m_nSectors = std::max(m_nSectors, m_targets.back().nSectors);
    m_nTotalBytes = std::max(m_nTotalBytes, m_targets.back().nTotalBytes);
    run.push_back(i);
  }
  m_run.Begin(m_nSectors, m_nTotalBytes);
  const bool bStoredFileMd5 = std::any_of(disks.begin(), disks.end(), [](const DiskAccess* pDisk) {
    return pDisk->m_bStoredFileMd5;
  });
  if (m_kind != SeveralDisksKind::Fill) StartImage(bStoredFileMd5);
  for (std::size_t i = 0; i < m_targets.size(); ++i) {
    m_writers.push_back(std::make_unique<CDiskWriter>(m_seam, WriterKind(m_kind), m_targets[i], m_pWindow.get(), i,
                                                      m_nFillValue, m_bCancel, m_bell, m_pProgress));
    m_writers.back()->Start();
  }
  Follow();
  for (auto& pWriter : m_writers) pWriter->Join();
  FinishDigests();
  if (m_pImage) ExplainImageFailure(*m_pImage);
  EndCaption();
  for (std::size_t i = 0; i < run.size(); ++i) outcomes[run[i]] = m_writers[i]->Outcome();
  return outcomes;
}

// The image is read and decoded once into the window, which each disk
// reads at its own pace, and digested once by a reader of its own: MD5 up
// to each disk's end, and the digests a published checksum may need.
void CSeveralDisksRun::StartImage(bool bStoredFileMd5) {
  const std::uint64_t nStreamBytes = m_nSectors * m_nBps;
  CChunkStream::ReadFn fnRead = m_kind == SeveralDisksKind::Restore
                                    ? PaddedImageReader(*m_pImage, std::min(m_pImage->Size(), nStreamBytes))
                                    : ImageReader(*m_pImage);
  std::vector<std::uint64_t> cuts;
  for (const auto& target : m_targets) cuts.push_back(target.nTotalBytes);
  m_pCuts = std::make_unique<CMd5Cuts>(cuts);
  m_pDigests = std::make_unique<CImageDigests>(
      *m_pImage, [this](const void* pData, std::uint32_t nLength) { m_pCuts->Add(pData, nLength); }, &m_bCancel,
      bStoredFileMd5);
  m_pWindow = std::make_unique<CChunkWindow>(std::move(fnRead), nStreamBytes, static_cast<std::size_t>(100 * m_nBps),
                                             m_tuning.nWindowBytes, m_targets.size() + 1);
  m_nDigestTarget = m_nTotalBytes;
  m_digester = std::thread(&CSeveralDisksRun::DigestLoop, this);
}

void CSeveralDisksRun::DigestLoop() {
  const std::size_t nReader = m_targets.size();
  std::uint64_t nDigested = 0;
  const std::size_t nMost = std::max<std::size_t>(1, DIGEST_STRETCH_BYTES / (100 * m_nBps));
  while (nDigested < m_nDigestTarget.load()) {
    std::size_t nChunks = 0;
    const CChunkWindow::CChunk chunk = m_pWindow->TakeSeveral(nReader, nMost, nChunks);
    if (chunk.nError != 0) break;
    m_pDigests->Digest(chunk.pData, static_cast<std::uint32_t>(chunk.nDone));
    nDigested += nChunks * 100 * m_nBps;
    m_pWindow->Release(nReader, nChunks);
  }
  m_pWindow->Leave(nReader);
}

// The digest goes on only as far as a completed disk needs it, then each
// disk's run is concluded with the digest of what it moved.
void CSeveralDisksRun::FinishDigests() {
  std::uint64_t nNeeded = 0;
  for (const auto& pWriter : m_writers)
    if (pWriter->Outcome().eEnd == EngineEnd::Completed)
      nNeeded = std::max(nNeeded, pWriter->Target().nTotalBytes);
  m_nDigestTarget = nNeeded;
  if (nNeeded == 0 && m_pWindow) m_pWindow->Stop();
  if (m_digester.joinable()) m_digester.join();
  // The image is read no further: what its reader found wrong can be told.
  m_pWindow.reset();
  RunOutcome digests;
  if (m_pDigests) m_pDigests->Finish(digests, m_pCuts->Text(nNeeded));
  for (auto& pWriter : m_writers)
    pWriter->Conclude(m_pCuts ? m_pCuts->Text(pWriter->Target().nTotalBytes) : std::string(), digests);
}

bool CSeveralDisksRun::LeastAdvanced(std::uint32_t& nLeast) const {
  bool bAny = false;
  nLeast = m_nSectors;
  for (const auto& pWriter : m_writers) {
    if (pWriter->Stalled()) continue;
    if (pWriter->Ended() && pWriter->Outcome().eEnd != EngineEnd::Completed) continue;
    bAny = true;
    if (!pWriter->Ended()) nLeast = std::min(nLeast, pWriter->Position());
  }
  return bAny;
}

void CSeveralDisksRun::CheckStalls() {
  for (std::size_t i = 0; i < m_writers.size(); ++i) {
    CDiskWriter& writer = *m_writers[i];
    if (writer.Stalled() || !writer.StalledFor(m_tuning.stallTimeout)) continue;
    writer.MarkStalled(m_tuning.stallTimeout);
    if (m_pWindow) m_pWindow->Leave(i);
  }
}

// The captions of the run as a whole, chunk by chunk behind the least
// advanced disk still in the run, each followed by the cancel poll, until
// every disk ended or the user confirmed cancelling.
void CSeveralDisksRun::Follow() {
  std::uint32_t nShown = 0;
  for (;;) {
    const bool bAllEnded = std::all_of(m_writers.begin(), m_writers.end(),
                                       [](const auto& pWriter) { return pWriter->Ended(); });
    CheckStalls();
    std::uint32_t nLeast = 0;
    const bool bAny = LeastAdvanced(nLeast);
    while (bAny && nShown < nLeast) {
      nShown += ChunkSectors(nShown, m_nSectors);
      m_run.Progress(nShown, std::min<std::uint64_t>(nShown * m_nBps, m_nTotalBytes));
      if (m_run.PollCancel()) {
        m_bCancel = true;
        return;
      }
    }
    if (bAllEnded) return;
    const std::atomic<bool>* pCancel = m_run.CancelFlag();
    if (pCancel && pCancel->load() && m_run.PollCancel()) {
      m_bCancel = true;
      return;
    }
    m_bell.Wait(FOLLOW_TICK);
  }
}

// Every disk completed: the done caption (Verify: the match) with the
// total. Otherwise the caption the first disk that did not complete left,
// unless the run was cancelled, whose caption stays.
void CSeveralDisksRun::EndCaption() {
  if (m_bCancel) return;
  const auto it = std::find_if(m_writers.begin(), m_writers.end(), [](const auto& pWriter) {
    return pWriter->Outcome().eEnd != EngineEnd::Completed;
  });
  if (it == m_writers.end()) {
    if (m_kind == SeveralDisksKind::Verify)
      m_run.Outcome(MSG_VERIFY_DONE, m_nTotalBytes);
    else
      m_run.Done();
    return;
  }
  m_run.Stop();
  const std::optional<RunEndCaption>& end = (*it)->Outcome().endCaption;
  if (m_pProgress && end) m_pProgress->SetEndCaption(*end);
}

}  // namespace

std::vector<RunOutcome> RunOnSeveralDisks(SeveralDisksKind kind, const std::vector<DiskAccess*>& disks,
                                          CImageReader* pImage, int nFillValue, CProgressHost* pProgress,
                                          DeviceSeam& seam, const CSeveralDisksTuning& tuning) {
  CSeveralDisksRun run(kind, pImage, nFillValue, pProgress, seam, tuning);
  return run.Run(disks);
}
