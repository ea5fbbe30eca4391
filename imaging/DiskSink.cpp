/*
 * Writes a whole-disk run through the device seam, with a flush-behind tracker following the
 * writes. A failed write or flush shows the system's box and then the write-failed caption.
 */
#include "imaging/DiskWriteSide.h"

#include "imaging/TransferFrame.h"

// The total counts from sector 0: 1000 sectors of 512 bytes give 512000 bytes.
CDiskWriteSide::CDiskWriteSide(CTransferRun& run, OsHandle hDisk, std::uint32_t nSectors, std::uint64_t nBps)
    : m_run(run), m_hDisk(hDisk), m_nSectors(nSectors), m_nTotalBytes(nSectors * nBps), m_flush(hDisk) {}

void CDiskWriteSide::ReportFailure(int nError, std::uint64_t nDoneBytes) {
  m_run.SystemErrorBox(nError);
  m_run.Failed(MSG_ERR_WRITE_WRITE, nDoneBytes);
}

bool CDiskWriteSide::Write(std::uint64_t nOffset, const void* pData, std::size_t nBytes) {
  std::size_t nWritten = 0;
  const int nError = GetDeviceSeam().WriteAt(m_hDisk, nOffset, pData, nBytes, nWritten);
  if (nError == 0) return true;
  // A failed write reports the offset where its chunk began, that is, the bytes before it.
  ReportFailure(nError, nOffset);
  return false;
}

bool CDiskWriteSide::Written(std::uint64_t nWritten) {
  const int nError = m_flush.Written(nWritten);
  if (nError == 0) return true;
  // A failed flush reports only the bytes the disk confirmed.
  ReportFailure(nError, m_flush.Acknowledged());
  return false;
}

EngineEnd CDiskWriteSide::Finish(EngineEnd end) {
  // A cancel still flushes, with 0 rather than the total, and ignores the result so the run stays
  // Cancelled.
  if (end == EngineEnd::Cancelled) {
    m_flush.FlushAll(0);
    return end;
  }
  // Any other ending is returned as it is, without a final flush.
  if (end != EngineEnd::Completed) return end;
  if (const int nError = m_flush.FlushAll(m_nTotalBytes); nError != 0) {
    ReportFailure(nError, m_flush.Acknowledged());
    return EngineEnd::Failed;
  }
  return end;
}

void CDiskWriteSide::RereadPartitions() {
  // With zero sectors nothing was written, so the kernel is not asked.
  if (m_nSectors > 0) GetDeviceSeam().RereadPartitions(m_hDisk);
}
