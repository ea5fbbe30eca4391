#include <cerrno>

#include "app/MessageBox.h"
#include "app/Messages.h"
#include "device/DiskAccess.h"
#include "imaging/ChunkStream.h"
#include "imaging/EngineEnd.h"
#include "imaging/EngineReads.h"
#include "imaging/Md5.h"
#include "imaging/SeamHandle.h"
#include "imaging/TransferFrame.h"

namespace {

// The image could not be created: the old one could not be taken away, or
// the new one not made. The reason in the system's words (or the program's,
// for an image another run holds) and the path, so the user learns why.
void ReportCreateFailure(int nError, const std::string& strPath) {
  const std::string strReason = nError == EWOULDBLOCK ? LoadMessage(149, "IMAGE_IN_USE") : SystemErrorText(nError);
  VodrakMessageBox(strReason + "\n" + strPath, MB_OK | MB_ICONHAND);
}

}  // namespace

// Copies every sector of the disk into a new image file through g_md5Main.
// The disk is read ahead and digested on helper threads; the image is
// written chunk by chunk here, so the file always holds exactly the chunks
// whose captions were shown.
int DiskAccess::BackupToFile(const std::string& strPath, std::string& strDigest) {
  CTransferRun run(m_pProgress, BACKUP_TEXTS);
  if (!run.Started()) return EngineReturn(EngineEnd::NotStarted);
  DeviceSeam& seam = GetDeviceSeam();
  CSeamHandle file;
  if (const int nError = seam.OpenFile(strPath, FileMode::CreateAlways, file.Ref()); nError != 0) {
    ReportCreateFailure(nError, strPath);
    return EngineReturn(EngineEnd::NotStarted);
  }

  const std::uint32_t nSectors = m_nSectorCount;
  const std::uint64_t nBps = m_nBytesPerSector;
  run.Begin(nSectors, nSectors * nBps);
  DigestBegin();
  // The medium itself, not what the kernel still caches of it.
  seam.DropCache(m_hDisk);
  const OsHandle hDisk = m_hDisk;
  CChunkStream stream(
      [hDisk](std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) {
        return ReadDiskFully(hDisk, nOffset, pData, nBytes, nDone);
      },
      nSectors * nBps, static_cast<std::size_t>(100 * nBps), &DigestAdd, true);

  EngineEnd end = EngineEnd::Completed;
  for (std::uint32_t nPos = 0; nPos < nSectors;) {
    const std::uint32_t k = ChunkSectors(nPos, nSectors);
    const std::size_t nBytes = static_cast<std::size_t>(k * nBps);
    const CChunkStream::CChunk chunk = stream.Take();
    if (chunk.nError != 0) {
      run.Failed(MSG_ERR_READ_READ, nPos * nBps);
      end = EngineEnd::Failed;
      break;
    }
    std::size_t nWritten = 0;
    if (const int nError = seam.WriteFile(file.Get(), chunk.pData, nBytes, nWritten); nError != 0) {
      run.SystemErrorBox(nError);  // a full or failing file system says which
      run.Failed(MSG_ERR_READ_WRITE, nPos * nBps);
      end = EngineEnd::Failed;
      break;
    }
    stream.Release(nBytes);
    nPos += k;
    run.Progress(nPos, nPos * nBps);
    if (run.PollCancel()) {
      end = EngineEnd::Cancelled;
      break;
    }
  }
  // Nothing is done that is not stored: the image reaches storage and is
  // closed before the done caption, and a failure of either fails the run.
  if (end == EngineEnd::Completed) {
    if (const int nError = file.Commit(); nError != 0) {
      run.SystemErrorBox(nError);
      run.Failed(MSG_ERR_READ_WRITE, 0);
      end = EngineEnd::Failed;
    }
  }
  if (end == EngineEnd::Completed) {
    stream.WaitDigested();
    char szText[33];
    DigestEnd(szText);
    strDigest = szText;
    run.Done();
  }
  return EngineReturn(end);
}
