/*
 * Fills every sector of the disk with one byte value, through a CTransferRun frame and a
 * CDiskWriteSide. The write and flush steps of each chunk, then progress and the cancel poll, are
 * followed by Finish and a partition reread, whatever the end.
 */
#include <vector>

#include "device/DiskAccess.h"
#include "imaging/DiskWriteSide.h"
#include "imaging/EngineEnd.h"
#include "imaging/TransferFrame.h"

// Writes the low byte of nValue into every byte of the disk, chunk by chunk
// from one buffer, flushing behind the writes as Restore does.
int DiskAccess::FillDisk(int nValue) {
  CTransferRun run(m_pProgress, FILL_TEXTS);
  if (!run.Started()) return EngineReturn(EngineEnd::NotStarted);
  const std::uint32_t nSectors = m_nSectorCount;
  const std::uint64_t nBps = m_nBytesPerSector;
  // nBps is 64-bit, so the product is taken at full width.
  const std::uint64_t nTotalBytes = nSectors * nBps;
  run.Begin(nSectors, nTotalBytes);
  // ChunkSectors never gives more than 100, so every chunk is a slice of this one buffer.
  const std::vector<std::uint8_t> buffer(static_cast<std::size_t>(100 * nBps),
                                         static_cast<std::uint8_t>(nValue));
  CDiskWriteSide disk(run, m_hDisk, nSectors, nBps);

  EngineEnd end = EngineEnd::Completed;
  for (std::uint32_t nPos = 0; nPos < nSectors;) {
    const std::uint32_t k = ChunkSectors(nPos, nSectors);
    if (!disk.Write(nPos * nBps, buffer.data(), static_cast<std::size_t>(k * nBps))) {
      end = EngineEnd::Failed;
      break;
    }
    nPos += k;
    // Written is given the end offset of the chunk just written.
    if (!disk.Written(nPos * nBps)) {
      end = EngineEnd::Failed;
      break;
    }
    run.Progress(nPos, nPos * nBps);
    if (run.PollCancel()) {
      end = EngineEnd::Cancelled;
      break;
    }
  }
  // Finish gets the loop's end and decides the final one; only Completed shows the done caption.
  end = disk.Finish(end);
  if (end == EngineEnd::Completed) run.Done();
  // Runs after a failure or cancel too, because the disk's contents changed either way.
  disk.RereadPartitions();
  return EngineReturn(end);
}
