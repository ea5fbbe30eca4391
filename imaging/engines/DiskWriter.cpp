#include "imaging/engines/DiskWriter.h"

#include <cerrno>
#include <exception>
#include <memory>

#include "app/FillText.h"
#include "app/FormatText.h"
#include "app/MessageBox.h"
#include "app/Messages.h"
#include "imaging/digest/Md5.h"
#include "imaging/engines/DifferenceCheck.h"
#include "imaging/engines/DigestsDecide.h"
#include "imaging/transfer/CompareSink.h"
#include "imaging/transfer/DiskSink.h"
#include "imaging/transfer/EngineReads.h"
#include "imaging/transfer/FillSource.h"
#include "imaging/transfer/StreamSource.h"
#include "imaging/transfer/Transfer.h"
#include "imaging/transfer/WindowSource.h"

void CProgressBell::Ring() {
  {
    std::lock_guard lock(m_mutex);
    m_bRung = true;
  }
  m_rung.notify_all();
}

void CProgressBell::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  m_rung.wait_for(lock, timeout, [this] { return m_bRung; });
  m_bRung = false;
}

namespace {

// A disk's system error box is not shown in the middle of a run on several
// disks, where the others go on: its reason stays in its outcome, which the
// front end reports at the end.
class CKeptBoxes : public CMessageBoxService {
public:
  int Show(const std::string&, unsigned nStyle) override { return (nStyle & MB_YESNO) ? IDNO : IDOK; }
};

// A stalled disk's run ends once its request returns: as failed, and
// without the flush a stalled disk would stall again.
class CStallCheckedSink : public CChunkSink {
public:
  CStallCheckedSink(CChunkSink& sink, const std::atomic<bool>& stalled) : m_sink(sink), m_stalled(stalled) {}

  EngineEnd Put(std::uint64_t nOffset, const CChunkSource::CChunk& chunk, std::size_t nBytes,
                std::size_t& nHandled) override {
    return m_sink.Put(nOffset, chunk, nBytes, nHandled);
  }
  EngineEnd Written(std::uint64_t nWritten) override {
    if (m_stalled) return EngineEnd::Failed;
    const EngineEnd end = m_sink.Written(nWritten);
    return m_stalled ? EngineEnd::Failed : end;
  }
  EngineEnd Finish(EngineEnd end) override { return m_stalled ? EngineEnd::Failed : m_sink.Finish(end); }

private:
  CChunkSink& m_sink;
  const std::atomic<bool>& m_stalled;
};

std::int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

CDiskWriter::CDiskWriter(DeviceSeam& seam, Kind kind, const CTarget& target, CChunkWindow* pWindow,
                         std::size_t nReader, int nFillValue, const std::atomic<bool>& cancel, CProgressBell& bell,
                         CProgressHost* pFront)
    : m_seam(seam),
      m_kind(kind),
      m_target(target),
      m_pWindow(pWindow),
      m_nReader(nReader),
      m_nFillValue(nFillValue),
      m_cancel(cancel),
      m_bell(bell),
      m_pFront(pFront),
      m_run(seam, this, kind == Kind::Verify ? VERIFY_TEXTS : kind == Kind::Fill ? FILL_TEXTS : RESTORE_TEXTS) {
  Md5Begin(m_diskMd5);
}

CDiskWriter::~CDiskWriter() { Join(); }

void CDiskWriter::Start() {
  Touch();
  m_thread = std::thread(&CDiskWriter::Run, this);
}

void CDiskWriter::Join() {
  if (m_thread.joinable()) m_thread.join();
}

void CDiskWriter::Touch() { m_nLastMove.store(Now()); }

void CDiskWriter::SetWaiting(bool bWaiting) {
  if (!bWaiting) Touch();
  m_bWaiting.store(bWaiting);
}

// The coordinator reads the position on its own tick: a ring per chunk of
// every disk would wake it thousands of times a second for nothing.
void CDiskWriter::SetPos(std::uint32_t nPos) {
  Touch();
  m_nPosition.store(nPos);
}

// After each chunk, as a single run polls: the disk waits while the
// question is open, and ends once cancelling is confirmed.
bool CDiskWriter::PollCancel(const std::string&) {
  if (!m_pFront) return m_cancel.load();
  // The user deciding is no stall of the disk.
  SetWaiting(true);
  m_pFront->WaitWhileAsking();
  SetWaiting(false);
  const std::atomic<bool>* pConfirmed = m_pFront->CancelFlag();
  return m_cancel.load() || (pConfirmed && pConfirmed->load());
}

bool CDiskWriter::StalledFor(std::chrono::milliseconds timeout) const {
  if (m_bEnded.load() || m_bWaiting.load()) return false;
  return std::chrono::nanoseconds(Now() - m_nLastMove.load()) > timeout;
}

void CDiskWriter::MarkStalled(std::chrono::milliseconds timeout) {
  m_stallTimeout = timeout;
  m_bStalled.store(true);
}

void CDiskWriter::Run() {
  CKeptBoxes boxes;
  CThreadMessageBoxScope scope(boxes);
  EngineEnd end = EngineEnd::Failed;
  std::string strException;
  try {
    end = m_kind == Kind::Verify ? Compare() : Write();
  } catch (const std::exception& e) {
    strException = e.what();
  }
  m_outcome = m_run.Result();
  m_outcome.eEnd = end;
  if (!strException.empty()) m_outcome.strReason = strException;
  if (m_bStalled.load()) {
    m_outcome.eEnd = EngineEnd::Failed;
    m_outcome.eSide = RunSide::Disk;
    m_outcome.nError = ETIMEDOUT;
    m_outcome.nOffset = m_outcome.nDoneBytes;
    m_outcome.strReason = FillText(LoadMessage(247, "DISK_STALLED"),
                                   {FormatText("%g", static_cast<double>(m_stallTimeout.count()) / 1000.0)});
  }
  if (m_pWindow) m_pWindow->Leave(m_nReader);
  m_bEnded.store(true);
  m_bell.Ring();
}

EngineEnd CDiskWriter::Write() {
  const std::uint32_t nSectors = m_target.nSectors;
  const std::uint64_t nBps = m_target.nBps;
  const auto nChunkBytes = static_cast<std::size_t>(100 * nBps);
  m_run.Begin(nSectors, m_target.nTotalBytes);
  std::unique_ptr<CChunkSource> pSource;
  if (m_pWindow)
    pSource = std::make_unique<CWindowSource>(MSG_ERR_WRITE_READ, *m_pWindow, m_nReader,
                                              [this](bool bWaiting) { SetWaiting(bWaiting); });
  else
    pSource = std::make_unique<CFillSource>(static_cast<std::uint8_t>(m_nFillValue), nChunkBytes);
  // Each disk takes long direct requests, as a single Restore does: the
  // kernel's copy of every disk's data into its cache was what made a
  // further disk dear. What a disk shows runs at most a batch ahead of what
  // reached it.
  CDiskSink disk(m_run, m_target.hDisk, nSectors, nBps, nullptr, &m_bStalled);
  CStallCheckedSink sink(disk, m_bStalled);
  const EngineEnd end = Transfer(m_run, *pSource, sink, nSectors, nBps);
  if (!m_bStalled.load()) disk.RereadPartitions();
  return end;
}

EngineEnd CDiskWriter::Compare() {
  const std::uint32_t nSectors = m_target.nSectors;
  const std::uint64_t nBps = m_target.nBps;
  const auto nChunkBytes = static_cast<std::size_t>(100 * nBps);
  m_run.Begin(nSectors, m_target.nTotalBytes);
  // The medium itself, not what a Restore left in the kernel's cache.
  m_seam.DropCache(m_target.hDisk);
  CStreamSource disk(MSG_ERR_READ_READ, RunSide::Disk, DiskReader(m_seam, m_target.hDisk), nSectors * nBps,
                     nChunkBytes, Md5Adder(m_diskMd5), true, &m_cancel);
  CWindowSource image(MSG_ERR_READ_WRITE, *m_pWindow, m_nReader, [this](bool bWaiting) { SetWaiting(bWaiting); });
  CCompareSink compare(m_run, image);
  CStallCheckedSink sink(compare, m_bStalled);
  const EngineEnd end = Transfer(m_run, disk, sink, nSectors, nBps);
  if (end == EngineEnd::Mismatch && !m_bStalled.load())
    ExamineDifference(m_seam, m_target.hDisk, m_target.nDiskNumber, nBps, compare.DifferentChunkOffset(),
                      compare.DifferentChunk(), m_run.Result());
  if (end == EngineEnd::Completed) disk.WaitDigested();
  return end;
}

void CDiskWriter::Conclude(const std::string& strImageDigest, const RunOutcome& imageDigests) {
  if (m_outcome.eEnd != EngineEnd::Completed) return;
  if (m_kind == Kind::Verify) {
    m_outcome.eEnd = DigestsDecide(m_run, strImageDigest, m_diskMd5, m_target.nTotalBytes);
  } else {
    m_run.Done();
  }
  m_outcome.nDoneBytes = m_run.Result().nDoneBytes;
  m_outcome.endCaption = m_run.Result().endCaption;
  if (m_kind == Kind::Fill || m_outcome.eEnd != EngineEnd::Completed) return;
  m_outcome.strDigest = strImageDigest;
  m_outcome.strImageSha256 = imageDigests.strImageSha256;
  m_outcome.strImageMd5 = imageDigests.strImageMd5;
  m_outcome.strFileSha256 = imageDigests.strFileSha256;
  m_outcome.strFileMd5 = imageDigests.strFileMd5;
}
