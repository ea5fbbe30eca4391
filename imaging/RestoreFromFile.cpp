#include <algorithm>

#include "imaging/DiskAccess.h"
#include "imaging/DiskSink.h"
#include "imaging/EngineReads.h"
#include "imaging/Md5.h"
#include "imaging/SeamHandle.h"
#include "imaging/StreamSource.h"
#include "imaging/Transfer.h"

// Restore: the image, read ahead and digested through g_md5Main, onto the
// disk from sector 0, flushed behind the writes so that the megabytes shown
// stay within one window of what the disk confirmed.
EngineEnd DiskAccess::Restore(const std::string& strPath, std::string& strDigest) {
  CTransferRun run(m_pProgress, RESTORE_TEXTS);
  CSeamHandle file;
  std::uint64_t nFileSize = 0;
  if (!run.Started() || !OpenImageToRead(strPath, file, nFileSize)) return EngineEnd::NotStarted;
  const std::uint64_t nBps = m_nBytesPerSector;
  // A partial last sector counts when at least all but 100 of its bytes are
  // there. Counted at full width, so images of 2^32 sectors and more work.
  const std::uint64_t nFileSectors = (nFileSize + 100) / nBps;
  m_nSectorCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_nSectorCount, nFileSectors));
  const std::uint32_t nSectors = m_nSectorCount;
  const std::uint64_t nTotalBytes = nSectors * nBps;

  run.Begin(nSectors, nTotalBytes);
  DigestBegin();
  CStreamSource image(MSG_ERR_WRITE_READ, PaddedImageReader(file.Get(), std::min(nFileSize, nTotalBytes)),
                      nTotalBytes, static_cast<std::size_t>(100 * nBps), &DigestAdd, false);
  CDiskSink disk(run, m_hDisk, nSectors, nBps);
  const EngineEnd end = Transfer(run, image, disk, nSectors, nBps);
  if (end == EngineEnd::Completed) {
    image.WaitDigested();
    strDigest = MainDigestText();
    run.Done();
  }
  disk.RereadPartitions();
  return end;
}
