#include "imaging/transfer/DiskSink.h"

#include "device/FullTransfer.h"
#include "imaging/transfer/EngineReads.h"
#include "imaging/transfer/MappedRanges.h"
#include "imaging/run/TransferFrame.h"

CDiskSink::CDiskSink(CTransferRun& run, OsHandle hDisk, std::uint32_t nSectors, std::uint64_t nBps,
                     const CMappedRanges* pRanges)
    : m_run(run),
      m_hDisk(hDisk),
      m_nSectors(nSectors),
      m_nTotalBytes(nSectors * nBps),
      m_pRanges(pRanges),
      m_flush(run.Seam(), hDisk) {}

EngineEnd CDiskSink::ReportFailure(int nError, std::uint64_t nDoneBytes, std::uint64_t nOffset) {
  m_run.SystemErrorBox(nError);
  m_run.Failed(MSG_ERR_WRITE_WRITE, nDoneBytes, RunSide::Disk, nError, nOffset);
  return EngineEnd::Failed;
}

int CDiskSink::WriteAt(std::uint64_t nDiskOffset, const std::uint8_t* pData, std::size_t nBytes,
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

EngineEnd CDiskSink::Put(std::uint64_t nOffset, const CChunkSource::CChunk& chunk, std::size_t nBytes,
                         std::size_t&) {
  std::uint64_t nFailedAt = 0;
  const int nError =
      m_pRanges ? ForEachDiskPart(*m_pRanges, nOffset, nBytes,
                                  [&](std::uint64_t nDisk, std::size_t nAt, std::size_t nPart) {
                                    return WriteAt(nDisk, chunk.pData + nAt, nPart, nFailedAt);
                                  })
                : WriteAt(nOffset, chunk.pData, nBytes, nFailedAt);
  if (nError != 0) return ReportFailure(nError, nOffset, nFailedAt);
  return EngineEnd::Completed;
}

EngineEnd CDiskSink::Written(std::uint64_t nWritten) {
  const int nError = m_flush.Written(nWritten);
  return nError == 0 ? EngineEnd::Completed : ReportFailure(nError, m_flush.Acknowledged(), m_flush.Acknowledged());
}

EngineEnd CDiskSink::Finish(EngineEnd end) {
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
