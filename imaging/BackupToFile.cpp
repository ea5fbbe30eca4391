#include <cerrno>

#include "app/MessageBox.h"
#include "device/DiskAccess.h"
#include "imaging/ChunkStream.h"
#include "imaging/EngineEnd.h"
#include "imaging/EngineReads.h"
#include "imaging/Md5.h"
#include "imaging/SeamHandle.h"
#include "imaging/TransferFrame.h"

namespace {

// The old image could not be deleted: the system's text and the path, so the
// user learns why, and the command gives the window back.
void ReportRemoveFailure(int nError, const std::string& strPath) {
  VodrakMessageBox(SystemErrorText(nError) + "\n" + strPath, MB_OK | MB_ICONHAND);
}

// Removes an old image of that name; false after reporting a failure. A
// device, pipe or socket is never an old image: deleting a disk's node and
// filling memory with the copy in its place helps nobody.
bool RemoveOldImage(const std::string& strPath) {
  DeviceSeam& seam = GetDeviceSeam();
  FileStatus status;
  if (seam.GetFileStatus(strPath, status) != 0 || !status.bExists) return true;
  if (status.bSpecial) {
    ReportRemoveFailure(EPERM, strPath);
    return false;
  }
  if (const int nError = seam.RemoveFile(strPath); nError != 0) {
    ReportRemoveFailure(nError, strPath);
    return false;
  }
  return true;
}

}  // namespace

// Copies every sector of the disk into a new image file through g_md5Main.
// The disk is read ahead and digested on helper threads; the image is
// written chunk by chunk here, so the file always holds exactly the chunks
// whose captions were shown.
int DiskAccess::BackupToFile(const std::string& strPath, std::string& strDigest) {
  CTransferRun run(m_pProgress, BACKUP_TEXTS);
  if (!run.Started() || !RemoveOldImage(strPath)) return EngineReturn(EngineEnd::NotStarted);
  DeviceSeam& seam = GetDeviceSeam();
  CSeamHandle file;
  if (seam.OpenFile(strPath, FileMode::CreateAlways, file.Ref()) != 0) return EngineReturn(EngineEnd::NotStarted);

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
    if (seam.WriteFile(file.Get(), chunk.pData, nBytes, nWritten) != 0 || nWritten != nBytes) {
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
  if (end == EngineEnd::Completed) {
    stream.WaitDigested();
    char szText[33];
    DigestEnd(szText);
    strDigest = szText;
    run.Done();
  }
  return EngineReturn(end);
}
