#include "imaging/DiskAccess.h"
#include "imaging/EngineReads.h"
#include "imaging/ImageFileSink.h"
#include "imaging/Md5.h"
#include "imaging/StreamSource.h"
#include "imaging/Transfer.h"

// Backup: the disk, read ahead and digested through g_md5Main, into a new
// image file.
EngineEnd DiskAccess::Backup(const std::string& strPath, std::string& strDigest) {
  CTransferRun run(m_pProgress, BACKUP_TEXTS);
  if (!run.Started()) return EngineEnd::NotStarted;
  CImageFileSink image(run);
  if (!image.Create(strPath)) return EngineEnd::NotStarted;

  const std::uint32_t nSectors = m_nSectorCount;
  const std::uint64_t nBps = m_nBytesPerSector;
  run.Begin(nSectors, nSectors * nBps);
  DigestBegin();
  // The medium itself, not what the kernel still caches of it.
  GetDeviceSeam().DropCache(m_hDisk);
  CStreamSource disk(MSG_ERR_READ_READ, DiskReader(m_hDisk), nSectors * nBps, static_cast<std::size_t>(100 * nBps),
                     &DigestAdd, true);
  const EngineEnd end = Transfer(run, disk, image, nSectors, nBps);
  if (end == EngineEnd::Completed) {
    disk.WaitDigested();
    strDigest = MainDigestText();
    run.Done();
  }
  return end;
}
