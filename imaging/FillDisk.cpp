#include <vector>

#include "device/DiskAccess.h"
#include "imaging/EngineEnd.h"
#include "imaging/FlushBehind.h"
#include "imaging/TransferFrame.h"

// Writes the low byte of nValue into every byte of the disk, chunk by chunk
// from one buffer, flushing behind the writes as Restore does.
int DiskAccess::FillDisk(int nValue) {
  CTransferRun run(m_pProgress, FILL_TEXTS);
  if (!run.Started()) {
    SetLastEngineEnd(EngineEnd::NotStarted);
    return 1;
  }
  DeviceSeam& seam = GetDeviceSeam();
  const std::uint32_t nSectors = m_nSectorCount;
  const std::uint64_t nBps = m_nBytesPerSector;
  const std::uint64_t nTotalBytes = nSectors * nBps;
  run.Begin(nSectors, nTotalBytes);
  const std::vector<std::uint8_t> buffer(static_cast<std::size_t>(100 * nBps),
                                         static_cast<std::uint8_t>(nValue));
  CFlushBehind flush(m_hDisk);

  EngineEnd end = EngineEnd::Completed;
  for (std::uint32_t nPos = 0; nPos < nSectors;) {
    const std::uint32_t k = (nPos + 100 < nSectors) ? 100 : nSectors - nPos;
    std::size_t nWritten = 0;
    if (const int nError =
            seam.WriteAt(m_hDisk, nPos * nBps, buffer.data(), static_cast<std::size_t>(k * nBps), nWritten);
        nError != 0) {
      run.SystemErrorBox(nError);
      run.Failed(MSG_ERR_WRITE_WRITE, nPos * nBps);
      end = EngineEnd::Failed;
      break;
    }
    nPos += k;
    if (const int nError = flush.Written(nPos * nBps); nError != 0) {
      run.SystemErrorBox(nError);
      run.Failed(MSG_ERR_WRITE_WRITE, flush.Acknowledged());
      end = EngineEnd::Failed;
      break;
    }
    run.Progress(nPos, nPos * nBps);
    if (run.PollCancel()) {
      end = EngineEnd::Cancelled;
      break;
    }
  }
  if (end == EngineEnd::Completed) {
    if (const int nError = flush.FlushAll(nTotalBytes); nError != 0) {
      run.SystemErrorBox(nError);
      run.Failed(MSG_ERR_WRITE_WRITE, flush.Acknowledged());
      end = EngineEnd::Failed;
    } else {
      run.Done();
    }
  } else if (end == EngineEnd::Cancelled) {
    flush.FlushAll(0);
  }
  // The old partitions are gone; tell the kernel.
  if (nSectors > 0) seam.RereadPartitions(m_hDisk);
  SetLastEngineEnd(end);
  return 1;
}
