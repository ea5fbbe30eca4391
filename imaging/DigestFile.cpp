#include <cstdint>
#include <memory>

#include "device/DeviceSeam.h"
#include "imaging/DiskAccess.h"
#include "imaging/Caption.h"
#include "imaging/EngineReads.h"
#include "imaging/Md5.h"
#include "imaging/SeamHandle.h"
#include "imaging/TransferFrame.h"

namespace {

constexpr std::uint32_t CHUNK_BYTES = 1048576;

// The progress counts megabytes: one more than the whole megabytes of the
// file, so that the last, shorter chunk still moves the bar.
std::uint32_t RangeOf(double dTotal) {
  const double dRange = dTotal + 1.0;
  return dRange >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(dRange);
}

}  // namespace

// The MD5 of a whole image file, read in chunks of 1 MiB. Returns 1 and sets
// strDigest only when every byte of the file was read; a path the system
// refuses (too long, missing, a directory or a device), a file that cannot be
// opened, a failed read, a file that shrinks while it is read, a cancel, or
// another engine running all give 0 without touching strDigest.
int DiskAccess::DigestFile(const std::string& strPath, std::string& strDigest) {
  CTransferRun run(m_pProgress, DIGEST_FILE_TEXTS);
  if (!run.Started()) return 0;

  DeviceSeam& seam = GetDeviceSeam();
  FileStatus status;
  if (seam.GetFileStatus(strPath, status) != 0 || !status.bExists || status.bDirectory || status.bSpecial)
    return 0;
  CSeamHandle file;
  std::uint64_t nSize = 0;
  if (!OpenImageToRead(strPath, file, nSize)) return 0;

  DigestBegin();
  const std::unique_ptr<unsigned char[]> pChunk(new unsigned char[CHUNK_BYTES]);
  run.Begin(RangeOf(Megabytes(nSize)), nSize);

  std::uint64_t nRemaining = nSize;
  std::uint32_t nChunks = 0;
  while (nRemaining != 0) {
    const std::uint32_t n = nRemaining > CHUNK_BYTES ? CHUNK_BYTES : static_cast<std::uint32_t>(nRemaining);
    std::size_t nDone = 0;
    // A short read means the file shrank under us: the bytes missing at its
    // end would otherwise be digested as whatever the buffer held.
    if (seam.ReadFile(file.Get(), pChunk.get(), n, nDone) != 0 || nDone != n) {
      run.Stop();
      break;
    }
    DigestAdd(pChunk.get(), n);
    nRemaining -= n;
    ++nChunks;
    run.Progress(nChunks, std::uint64_t(nChunks) * CHUNK_BYTES);
    if (run.PollCancel()) break;
  }
  if (!run.GoOn()) return 0;

  char szText[33];
  DigestEnd(szText);
  strDigest = szText;
  run.Done();
  return 1;
}
