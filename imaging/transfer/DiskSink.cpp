#include "imaging/transfer/DiskSink.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "device/FullTransfer.h"
#include "imaging/transfer/EngineReads.h"
#include "imaging/transfer/MappedRanges.h"
#include "imaging/run/TransferFrame.h"

namespace {

// Direct writes come from memory aligned to the sector size; this covers
// every sector size a disk reports.
constexpr std::align_val_t BATCH_ALIGN{65536};

}  // namespace

CDiskSink::CDiskSink(CTransferRun& run, OsHandle hDisk, std::uint32_t nSectors, std::uint64_t nBps,
                     const CMappedRanges* pRanges, const std::atomic<bool>* pGivenUp)
    : m_run(run),
      m_hDisk(hDisk),
      m_nSectors(nSectors),
      m_nTotalBytes(nSectors * nBps),
      m_nChunkBytes(100 * nBps),
      m_pRanges(pRanges),
      m_pGivenUp(pGivenUp),
      m_pBatch(new(BATCH_ALIGN) std::uint8_t[BATCH_BYTES]),
      m_bDirect(run.Seam().SetDirectWrites(hDisk, true) == 0),
      m_flush(run.Seam(), hDisk) {}

void CDiskSink::CAlignedFree::operator()(std::uint8_t* p) const { ::operator delete[](p, BATCH_ALIGN); }

CDiskSink::~CDiskSink() {
  if (m_bDirect) m_run.Seam().SetDirectWrites(m_hDisk, false);
}

EngineEnd CDiskSink::ReportFailure(int nError, std::uint64_t nDoneBytes, std::uint64_t nOffset) {
  m_bFailed = true;
  m_run.SystemErrorBox(nError);
  m_run.Failed(MSG_ERR_WRITE_WRITE, nDoneBytes, RunSide::Disk, nError, nOffset);
  return EngineEnd::Failed;
}

// A device that refuses a direct write (EINVAL) is written through the
// cache from then on, from where the refused request began.
int CDiskSink::WriteAt(std::uint64_t nDiskOffset, const std::uint8_t* pData, std::size_t nBytes,
                       std::uint64_t& nFailedAt) {
  const int nError = WriteRequests(nDiskOffset, pData, nBytes, nFailedAt);
  if (nError != EINVAL || !m_bDirect) return nError;
  m_bDirect = false;
  if (m_run.Seam().SetDirectWrites(m_hDisk, false) != 0) return nError;
  const auto nDone = static_cast<std::size_t>(nFailedAt - nDiskOffset);
  return WriteRequests(nFailedAt, pData + nDone, nBytes - nDone, nFailedAt);
}

int CDiskSink::WriteRequests(std::uint64_t nDiskOffset, const std::uint8_t* pData, std::size_t nBytes,
                             std::uint64_t& nFailedAt) {
  std::size_t nWritten = 0;
  const int nError = WriteFully(
      nBytes, nWritten,
      [&](std::size_t nAt, std::size_t nAsk, std::size_t& nMoved) {
        return m_run.Seam().WriteAt(m_hDisk, nDiskOffset + nAt, pData + nAt, nAsk, nMoved);
      },
      MAX_DEVICE_REQUEST);
  nFailedAt = nDiskOffset + nWritten;
  return nError;
}

EngineEnd CDiskSink::WriteBatch() {
  if (m_nBatchBytes == 0) return EngineEnd::Completed;
  std::uint64_t nFailedAt = 0;
  int nError = WriteAt(m_nBatchDisk, m_pBatch.get(), m_nBatchBytes, nFailedAt);
  if (nError != 0) nError = WriteChunkByChunk(static_cast<std::size_t>(nFailedAt - m_nBatchDisk), nFailedAt);
  if (nError != 0) {
    const std::uint64_t nFailedRun = m_nBatchRun + (nFailedAt - m_nBatchDisk);
    return ReportFailure(nError, nFailedRun / m_nChunkBytes * m_nChunkBytes, nFailedAt);
  }
  m_nWrittenRun = m_nBatchRun + m_nBatchBytes;
  m_nBatchBytes = 0;
  return EngineEnd::Completed;
}

int CDiskSink::WriteChunkByChunk(std::size_t nFrom, std::uint64_t& nFailedAt) {
  std::size_t nAt = static_cast<std::size_t>((m_nBatchRun + nFrom) / m_nChunkBytes * m_nChunkBytes - m_nBatchRun);
  if (nAt > nFrom) nAt = 0;  // the chunk began before the batch
  while (nAt < m_nBatchBytes) {
    const std::uint64_t nChunkEnd = ((m_nBatchRun + nAt) / m_nChunkBytes + 1) * m_nChunkBytes - m_nBatchRun;
    const auto nPart = static_cast<std::size_t>(std::min<std::uint64_t>(nChunkEnd, m_nBatchBytes) - nAt);
    if (const int nError = WriteAt(m_nBatchDisk + nAt, m_pBatch.get() + nAt, nPart, nFailedAt); nError != 0)
      return nError;
    nAt += nPart;
  }
  return 0;
}

EngineEnd CDiskSink::Gather(std::uint64_t nDisk, std::uint64_t nRun, const std::uint8_t* pData, std::size_t nBytes) {
  while (nBytes > 0) {
    const bool bFollows = nDisk == m_nBatchDisk + m_nBatchBytes && nRun == m_nBatchRun + m_nBatchBytes;
    if (m_nBatchBytes != 0 && !bFollows) {
      if (const EngineEnd end = WriteBatch(); end != EngineEnd::Completed) return end;
    }
    if (m_nBatchBytes == 0) {
      m_nBatchDisk = nDisk;
      m_nBatchRun = nRun;
    }
    // A batch ends at the next multiple of its size on the disk, so that
    // the requests of a long run are aligned to it.
    const std::uint64_t nBatchEnd = (m_nBatchDisk / BATCH_BYTES + 1) * BATCH_BYTES;
    const auto nTake =
        static_cast<std::size_t>(std::min<std::uint64_t>(nBytes, nBatchEnd - (m_nBatchDisk + m_nBatchBytes)));
    std::copy(pData, pData + nTake, m_pBatch.get() + m_nBatchBytes);
    m_nBatchBytes += nTake;
    nDisk += nTake;
    nRun += nTake;
    pData += nTake;
    nBytes -= nTake;
    if (m_nBatchDisk + m_nBatchBytes == nBatchEnd) {
      if (const EngineEnd end = WriteBatch(); end != EngineEnd::Completed) return end;
    }
  }
  return EngineEnd::Completed;
}

EngineEnd CDiskSink::Put(std::uint64_t nOffset, const CChunkSource::CChunk& chunk, std::size_t nBytes,
                         std::size_t&) {
  if (!m_pRanges) return Gather(nOffset, nOffset, chunk.pData, nBytes);
  EngineEnd end = EngineEnd::Completed;
  ForEachDiskPart(*m_pRanges, nOffset, nBytes, [&](std::uint64_t nDisk, std::size_t nAt, std::size_t nPart) {
    end = Gather(nDisk, nOffset + nAt, chunk.pData + nAt, nPart);
    return end == EngineEnd::Completed ? 0 : 1;
  });
  return end;
}

// The flush behind follows what was written, not what waits in the batch.
EngineEnd CDiskSink::Written(std::uint64_t) {
  const int nError = m_flush.Written(m_nWrittenRun);
  return nError == 0 ? EngineEnd::Completed : ReportFailure(nError, m_flush.Acknowledged(), m_flush.Acknowledged());
}

EngineEnd CDiskSink::Finish(EngineEnd end) {
  if (m_bFailed) return end;
  // What the loop passed goes to the disk however the run ended: a cancel
  // or a failed read keeps the chunks before it. After a failed read that
  // read is the run's failure; the write it holds back would have come
  // first, so its own failure is not reported after it.
  if (end == EngineEnd::Failed) {
    std::uint64_t nFailedAt = 0;
    WriteAt(m_nBatchDisk, m_pBatch.get(), m_nBatchBytes, nFailedAt);
    return end;
  }
  if (WriteBatch() != EngineEnd::Completed) return EngineEnd::Failed;
  if (m_pGivenUp && m_pGivenUp->load()) return EngineEnd::Failed;
  if (end == EngineEnd::Cancelled) {
    m_flush.FlushAll(0);
    return end;
  }
  if (end != EngineEnd::Completed) return end;
  if (const int nError = m_flush.FlushAll(m_nTotalBytes); nError != 0)
    return ReportFailure(nError, m_flush.Acknowledged(), m_flush.Acknowledged());
  return end;
}

void CDiskSink::RereadPartitions() {
  if (m_nSectors > 0) m_run.Seam().RereadPartitions(m_hDisk);
}
