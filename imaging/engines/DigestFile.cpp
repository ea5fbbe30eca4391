#include <cstdint>
#include <memory>

#include "device/DeviceSeam.h"
#include "imaging/engines/DiskAccess.h"
#include "imaging/run/Caption.h"
#include "imaging/digest/Md5.h"
#include "imaging/engines/ImageDigests.h"
#include "imaging/engines/ImageProblemText.h"
#include "imagefile/ImageReader.h"
#include "imaging/engines/SizingProgress.h"
#include "imaging/run/TransferFrame.h"

namespace {

constexpr std::uint32_t CHUNK_BYTES = 1048576;

// The progress counts megabytes: one more than the whole megabytes of the
// file, so that the last, shorter chunk still moves the bar.
std::uint32_t RangeOf(double dTotal) {
  const double dRange = dTotal + 1.0;
  return dRange >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(dRange);
}

}  // namespace

// The MD5 of a whole image, decompressed where the file is compressed, read
// in chunks of 1 MiB, with the SHA-256 of the image and the digests of the
// file as stored beside it. Returns 1 and sets
// strDigest only when every byte of the file was read; a path the system
// refuses (too long, missing, a directory or a device), a file that cannot be
// opened, a failed read, a file that shrinks while it is read, a cancel, or
// another engine running all give 0 without touching strDigest.
int DiskAccess::DigestFile(const std::string& strPath, std::string& strDigest) {
  CTransferRun run(m_seam, m_pProgress, DIGEST_FILE_TEXTS);
  FileStatus status;
  if (m_seam.GetFileStatus(strPath, status) != 0 || !status.bExists || status.bDirectory || status.bSpecial)
    return 0;
  CImageReader image(m_seam);
  if (image.Open(strPath, SizingShownOn(m_pProgress)) != 0) {
    ImageNotOpened(image);
    return 0;
  }
  const std::uint64_t nSize = image.Size();

  Md5Context md5;
  Md5Begin(md5);
  CImageDigests digests(image, Md5Adder(md5), run.CancelFlag(), m_bStoredFileMd5);
  const std::unique_ptr<std::uint8_t[]> pChunk(new std::uint8_t[CHUNK_BYTES]);
  run.Begin(RangeOf(Megabytes(nSize)), nSize);

  std::uint64_t nRemaining = nSize;
  std::uint32_t nChunks = 0;
  while (nRemaining != 0) {
    const std::uint32_t n = nRemaining > CHUNK_BYTES ? CHUNK_BYTES : static_cast<std::uint32_t>(nRemaining);
    std::size_t nDone = 0;
    // A short read means the file shrank under us: the bytes missing at its
    // end would otherwise be digested as whatever the buffer held.
    if (const int nError = image.Read(pChunk.get(), n, nDone); nError != 0 || nDone != n) {
      ExplainImageFailure(image);
      run.Result().eSide = RunSide::Image;
      run.Result().nError = nError != 0 ? nError : image.Failure().nError;
      run.Result().nOffset = nSize - nRemaining + nDone;
      run.Result().strReason = ImageProblemText(image.Failure());
      run.Stop();
      break;
    }
    digests.Digest(pChunk.get(), n);
    nRemaining -= n;
    ++nChunks;
    run.Progress(nChunks, std::uint64_t(nChunks) * CHUNK_BYTES);
    if (run.PollCancel()) break;
  }
  if (!run.GoOn()) {
    Ended(run.Result(), run.Result().eEnd == EngineEnd::Cancelled ? EngineEnd::Cancelled : EngineEnd::Failed);
    return 0;
  }
  strDigest = Md5Text(md5);
  digests.Finish(run.Result(), strDigest);
  run.Done();
  Ended(run.Result(), EngineEnd::Completed, strDigest);
  return 1;
}
