#include "imaging/engines/DiskAccess.h"
#include "imaging/transfer/EngineReads.h"
#include "imaging/transfer/ImageFileSink.h"
#include "imaging/digest/Md5.h"
#include "imaging/transfer/StreamSource.h"
#include "imaging/transfer/Transfer.h"

// Backup: the disk, read ahead and digested, into a new image file,
// compressed when its name ends in .zst, .xz or .gz. The digest is the disk
// data's whatever the file's form.
EngineEnd DiskAccess::Backup(const std::string& strPath, std::string& strDigest) {
  if (m_bWriteBlockMap || m_bUsedOnly) return BackupUsed(strPath, strDigest);
  CTransferRun run(m_seam, m_pProgress, BACKUP_TEXTS);
  const std::uint32_t nSectors = m_nSectorCount;
  const std::uint64_t nBps = m_nBytesPerSector;
  CImageFileSink image(run);
  if (!image.Create(strPath, nSectors * nBps)) return Ended(run.Result(), EngineEnd::NotStarted);

  run.Begin(nSectors, nSectors * nBps);
  Md5Context md5;
  Md5Begin(md5);
  // The medium itself, not what the kernel still caches of it.
  m_seam.DropCache(m_hDisk);
  CStreamSource disk(MSG_ERR_READ_READ, RunSide::Disk, DiskReader(m_seam, m_hDisk), nSectors * nBps,
                     static_cast<std::size_t>(100 * nBps), Md5Adder(md5), true, run.CancelFlag());
  const EngineEnd end = Transfer(run, disk, image, nSectors, nBps);
  if (end != EngineEnd::Completed) return Ended(run.Result(), end);
  disk.WaitDigested();
  strDigest = Md5Text(md5);
  run.Done();
  return Ended(run.Result(), end, strDigest);
}
