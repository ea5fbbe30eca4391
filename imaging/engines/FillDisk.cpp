#include "imaging/engines/DiskAccess.h"
#include "imaging/transfer/DiskSink.h"
#include "imaging/transfer/FillSource.h"
#include "imaging/transfer/Transfer.h"

// Fill: the low byte of nValue into every byte of the disk, flushed behind
// the writes as Restore does.
EngineEnd DiskAccess::Fill(int nValue) {
  CTransferRun run(m_seam, m_pProgress, FILL_TEXTS);
  const std::uint32_t nSectors = m_nSectorCount;
  const std::uint64_t nBps = m_nBytesPerSector;
  run.Begin(nSectors, nSectors * nBps);
  CFillSource bytes(static_cast<std::uint8_t>(nValue), static_cast<std::size_t>(100 * nBps));
  CDiskSink disk(run, m_hDisk, nSectors, nBps);
  const EngineEnd end = Transfer(run, bytes, disk, nSectors, nBps);
  if (end == EngineEnd::Completed) run.Done();
  disk.RereadPartitions();
  return Ended(run.Result(), end);
}
