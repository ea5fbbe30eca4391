#include <algorithm>

#include "imaging/engines/DiskAccess.h"
#include "imaging/transfer/DiskSink.h"
#include "imaging/transfer/EngineReads.h"
#include "imaging/digest/Md5.h"
#include "imaging/engines/ImageDigests.h"
#include "imaging/engines/ImageSectors.h"
#include "imaging/engines/SizingProgress.h"
#include "imaging/engines/ImageProblemText.h"
#include "imaging/transfer/StreamSource.h"
#include "imaging/transfer/Transfer.h"
#include "imaging/transfer/MappedImageSource.h"
#include "imagefile/BlockMap.h"

EngineEnd DiskAccess::Restore(const std::string& strPath, std::string& strDigest) {
  CImageReader image(m_seam);
  if (image.Open(strPath, SizingShownOn(m_pProgress)) != 0) return ImageNotOpened(image);
  return Restore(image, strDigest);
}

// Restore: the image, read ahead and digested, onto the
// disk from sector 0, flushed behind the writes so that the megabytes shown
// stay within one window of what the disk confirmed.
EngineEnd DiskAccess::Restore(CImageReader& image, std::string& strDigest) {
  if (m_pBlockMap) return RestoreMapped(image, *m_pBlockMap, strDigest);
  CTransferRun run(m_seam, m_pProgress, RESTORE_TEXTS);
  const std::uint64_t nFileSize = image.Size();
  const std::uint64_t nBps = m_nBytesPerSector;
  m_nSectorCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_nSectorCount, ImageSectors(nFileSize, nBps)));
  const std::uint32_t nSectors = m_nSectorCount;
  const std::uint64_t nTotalBytes = nSectors * nBps;

  run.Begin(nSectors, nTotalBytes);
  Md5Context md5;
  Md5Begin(md5);
  CImageDigests digests(image, Md5Adder(md5), run.CancelFlag(), m_bStoredFileMd5);
  CStreamSource source(MSG_ERR_WRITE_READ, RunSide::Image, PaddedImageReader(image, std::min(nFileSize, nTotalBytes)),
                       nTotalBytes, static_cast<std::size_t>(100 * nBps), digests.Fn(), false, run.CancelFlag(),
                       CChunkStream::RESTORE_READ_AHEAD_BYTES);
  CDiskSink disk(run, m_hDisk, nSectors, nBps);
  const EngineEnd end = Transfer(run, source, disk, nSectors, nBps);
  ExplainImageFailure(image);
  if (end == EngineEnd::Completed) {
    source.WaitDigested();
    strDigest = Md5Text(md5);
    digests.Finish(run.Result(), strDigest);
    run.Done();
  }
  disk.RereadPartitions();
  return Ended(run.Result(), end, strDigest);
}

// Restore with a block map: the mapped ranges alone, each written at its
// place, the rest of the disk left as it was. The captions count the mapped
// bytes; the digest is that of the bytes written, range after range. The
// ranges' checksums are checked as the image is read, and a range that
// fails them fails the run.
EngineEnd DiskAccess::RestoreMapped(CImageReader& image, const CBlockMap& map, std::string& strDigest) {
  const std::uint64_t nBps = m_nBytesPerSector;
  if (map.ImageSize() != image.Size() || !MapFitsSectors(map, nBps)) return MapRefused(image, map);
  CTransferRun run(m_seam, m_pProgress, RESTORE_TEXTS);
  m_nSectorCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_nSectorCount, ImageSectors(image.Size(), nBps)));
  const CMappedRanges ranges(map, nBps, m_nSectorCount * nBps);
  const auto nSectors = static_cast<std::uint32_t>(ranges.RunBytes() / nBps);

  run.Begin(nSectors, ranges.RunBytes());
  Md5Context md5;
  Md5Begin(md5);
  auto check = std::make_shared<MappedCheck>();
  CMappedImageSource source(MSG_ERR_WRITE_READ, image, ranges, static_cast<std::size_t>(100 * nBps), Md5Adder(md5),
                            run.CancelFlag(), check, true);
  CDiskSink disk(run, m_hDisk, nSectors, nBps, &ranges);
  const EngineEnd end = Transfer(run, source, disk, nSectors, nBps);
  ExplainMappedCheck(run.Result(), map, ranges, *check);
  if (!check->bMismatch) ExplainImageFailure(image);
  if (end == EngineEnd::Completed) {
    source.WaitDigested();
    strDigest = Md5Text(md5);
    run.Done();
  }
  disk.RereadPartitions();
  return Ended(run.Result(), end, strDigest);
}
