#include <algorithm>
#include <cerrno>
#include <cstring>

#include "device/DiskAccess.h"
#include "imaging/ChunkStream.h"
#include "imaging/DiskWriteSide.h"
#include "imaging/EngineEnd.h"
#include "imaging/EngineReads.h"
#include "imaging/Md5.h"
#include "imaging/SeamHandle.h"
#include "imaging/TransferFrame.h"

namespace {

// Reads the image for a run of nRunBytes of which the file holds the first
// nPresent: the part of the last sector beyond the image's end is zeros, and
// a file that ends before nPresent (it shrank under us) is a read failure.
CChunkStream::ReadFn ImageReader(OsHandle hFile, std::uint64_t nPresent) {
  return
      [hFile, nPresent](std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) {
        const std::size_t nWanted =
            nOffset < nPresent ? static_cast<std::size_t>(std::min<std::uint64_t>(nBytes, nPresent - nOffset))
                               : 0;
        if (const int nError = ReadFileFully(hFile, pData, nWanted, nDone); nError != 0) return nError;
        if (nDone < nWanted) return EIO;
        std::memset(pData + nWanted, 0, nBytes - nWanted);
        nDone = nBytes;
        return 0;
      };
}

}  // namespace

// Writes the image onto the disk from sector 0 and digests the data written.
// The image is read ahead and digested on helper threads; each chunk is
// written here, and the disk is flushed behind the writes so that the
// megabytes shown stay within one window of what the disk confirmed.
int DiskAccess::RestoreFromFile(const std::string& strPath, std::string& strDigest) {
  CTransferRun run(m_pProgress, RESTORE_TEXTS);
  CSeamHandle file;
  std::uint64_t nFileSize = 0;
  if (!run.Started() || !OpenImageToRead(strPath, file, nFileSize)) return EngineReturn(EngineEnd::NotStarted);
  const std::uint64_t nBps = m_nBytesPerSector;
  // A partial last sector counts when at least all but 100 of its bytes are
  // there. Counted at full width, so images of 2^32 sectors and more work.
  const std::uint64_t nFileSectors = (nFileSize + 100) / nBps;
  m_nSectorCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_nSectorCount, nFileSectors));
  const std::uint32_t nSectors = m_nSectorCount;
  const std::uint64_t nTotalBytes = nSectors * nBps;

  run.Begin(nSectors, nTotalBytes);
  DigestBegin();
  CChunkStream stream(ImageReader(file.Get(), std::min(nFileSize, nTotalBytes)), nTotalBytes,
                      static_cast<std::size_t>(100 * nBps), &DigestAdd, false);
  CDiskWriteSide disk(run, m_hDisk, nSectors, nBps);

  EngineEnd end = EngineEnd::Completed;
  for (std::uint32_t nPos = 0; nPos < nSectors;) {
    const std::uint32_t k = ChunkSectors(nPos, nSectors);
    const std::size_t nBytes = static_cast<std::size_t>(k * nBps);
    const CChunkStream::CChunk chunk = stream.Take();
    if (chunk.nError != 0) {
      run.Failed(MSG_ERR_WRITE_READ, nPos * nBps);
      end = EngineEnd::Failed;
      break;
    }
    if (!disk.Write(nPos * nBps, chunk.pData, nBytes)) {
      end = EngineEnd::Failed;
      break;
    }
    stream.Release(nBytes);
    nPos += k;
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
  end = disk.Finish(end);
  if (end == EngineEnd::Completed) {
    stream.WaitDigested();
    char szText[33];
    DigestEnd(szText);
    strDigest = szText;
    run.Done();
  }
  disk.RereadPartitions();
  return EngineReturn(end);
}
