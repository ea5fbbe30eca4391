#include "imaging/CompareSink.h"
#include "imaging/DiskAccess.h"
#include "imaging/EngineReads.h"
#include "imaging/Md5.h"
#include "imaging/SeamHandle.h"
#include "imaging/StreamSource.h"
#include "imaging/Transfer.h"

// Verify: the disk, digested through g_md5Check, compared with the image,
// digested through g_md5Main, over the length both have. Both sides are
// read ahead and digested on helper threads, in parallel.
EngineEnd DiskAccess::Verify(const std::string& strPath, std::string& strDigest) {
  CTransferRun run(m_pProgress, VERIFY_TEXTS);
  CSeamHandle file;
  std::uint64_t nFileSize = 0;
  if (!run.Started() || !OpenImageToRead(strPath, file, nFileSize)) return EngineEnd::NotStarted;
  const std::uint64_t nBps = m_nBytesPerSector;
  const std::uint64_t nDiskSize = m_nSectorCount * nBps;
  std::uint32_t nSectors = m_nSectorCount;
  std::uint64_t nTotalBytes = nDiskSize;
  if (nDiskSize > nFileSize) {
    nSectors = static_cast<std::uint32_t>((nFileSize + nBps - 1) / nBps);
    nTotalBytes = nFileSize;
  }
  run.Begin(nSectors, nTotalBytes);
  DigestBegin();
  CheckDigestBegin();
  // The medium itself: a Verify right after a Restore checks the card, not
  // the pages the Restore left in the kernel's cache.
  GetDeviceSeam().DropCache(m_hDisk);
  const std::size_t nChunkBytes = static_cast<std::size_t>(100 * nBps);
  CStreamSource disk(MSG_ERR_READ_READ, DiskReader(m_hDisk), nSectors * nBps, nChunkBytes, &CheckDigestAdd, true);
  CStreamSource image(MSG_ERR_READ_WRITE, ImageReader(file.Get()), nSectors * nBps, nChunkBytes, &DigestAdd, false);
  CCompareSink compare(run, image);
  EngineEnd end = Transfer(run, disk, compare, nSectors, nBps);
  if (end != EngineEnd::Completed) return end;

  disk.WaitDigested();
  image.WaitDigested();
  strDigest = MainDigestText();
  if (strDigest == CheckDigestText()) {
    run.Outcome(MSG_VERIFY_DONE, nTotalBytes);
    return end;
  }
  run.Outcome(MSG_VERIFY_MD5_ERROR, nTotalBytes);
  return EngineEnd::Mismatch;
}
