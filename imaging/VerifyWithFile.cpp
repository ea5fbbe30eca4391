#include <algorithm>
#include <cstring>

#include "device/DiskAccess.h"
#include "imaging/ChunkStream.h"
#include "imaging/EngineEnd.h"
#include "imaging/EngineReads.h"
#include "imaging/Md5.h"
#include "imaging/SeamHandle.h"
#include "imaging/TransferFrame.h"

// Compares the image with the disk over the length both have, chunk by
// chunk, and digests each side in its own context. Both sides are read
// ahead and digested on helper threads, in parallel; the comparison and the
// captions stay here.
int DiskAccess::VerifyWithFile(const std::string& strPath, std::string& strDigest) {
  CTransferRun run(m_pProgress, VERIFY_TEXTS);
  CSeamHandle file;
  std::uint64_t nFileSize = 0;
  if (!run.Started() || !OpenImageToRead(strPath, file, nFileSize)) return EngineReturn(EngineEnd::NotStarted);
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
  const OsHandle hDisk = m_hDisk;
  CChunkStream diskSide(
      [hDisk](std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) {
        return ReadDiskFully(hDisk, nOffset, pData, nBytes, nDone);
      },
      nSectors * nBps, nChunkBytes, &CheckDigestAdd, true);
  CChunkStream imageSide(
      [hFile = file.Get()](std::uint64_t, std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) {
        return ReadFileFully(hFile, pData, nBytes, nDone);
      },
      nSectors * nBps, nChunkBytes, &DigestAdd, false);

  EngineEnd end = EngineEnd::Completed;
  std::uint64_t nCompared = 0;
  for (std::uint32_t nPos = 0; nPos < nSectors;) {
    const std::uint32_t k = ChunkSectors(nPos, nSectors);
    const CChunkStream::CChunk disk = diskSide.Take();
    if (disk.nError != 0) {
      run.Failed(MSG_ERR_READ_READ, nPos * nBps);
      end = EngineEnd::Failed;
      break;
    }
    const CChunkStream::CChunk image = imageSide.Take();
    if (image.nError != 0) {
      run.Failed(MSG_ERR_READ_WRITE, nPos * nBps);
      end = EngineEnd::Failed;
      break;
    }
    const std::size_t nBoth = std::min(disk.nDone, image.nDone);
    nCompared += nBoth;
    const bool bEqual = std::memcmp(disk.pData, image.pData, nBoth) == 0;
    diskSide.Release(nBoth);
    imageSide.Release(nBoth);
    if (!bEqual) {
      run.Outcome(MSG_VERIFY_ERROR, nCompared);
      run.Stop();
      end = EngineEnd::Mismatch;
      break;
    }
    nPos += k;
    run.Progress(nPos, nCompared);
    if (run.PollCancel()) {
      end = EngineEnd::Cancelled;
      break;
    }
  }
  if (end == EngineEnd::Completed) {
    diskSide.WaitDigested();
    imageSide.WaitDigested();
    char szImage[33];
    char szDisk[33];
    DigestEnd(szImage);
    CheckDigestEnd(szDisk);
    strDigest = szImage;
    if (std::strcmp(szImage, szDisk) == 0) {
      run.Outcome(MSG_VERIFY_DONE, nTotalBytes);
    } else {
      run.Outcome(MSG_VERIFY_MD5_ERROR, nTotalBytes);
      end = EngineEnd::Mismatch;
    }
  }
  return EngineReturn(end);
}
