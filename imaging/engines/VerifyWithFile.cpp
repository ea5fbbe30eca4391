#include "imaging/transfer/CompareSink.h"
#include "imaging/engines/DiskAccess.h"
#include "imaging/engines/DifferenceCheck.h"
#include "imaging/engines/DigestsDecide.h"
#include "imaging/transfer/EngineReads.h"
#include "imaging/digest/Md5.h"
#include "imaging/engines/ImageDigests.h"
#include "imaging/engines/ImageProblemText.h"
#include "imaging/engines/ImageSectors.h"
#include "imaging/engines/SizingProgress.h"
#include "imaging/transfer/StreamSource.h"
#include "imaging/transfer/Transfer.h"
#include "imaging/transfer/MappedImageSource.h"
#include "imagefile/BlockMap.h"

// Verify: the disk, digested, compared with the image, digested apart, over
// the length both have. Both sides are read ahead and digested on helper
// threads, in parallel.
EngineEnd DiskAccess::Verify(const std::string& strPath, std::string& strDigest) {
  CImageReader image(m_seam);
  if (image.Open(strPath, SizingShownOn(m_pProgress)) != 0) return ImageNotOpened(image);
  return Verify(image, strDigest);
}

EngineEnd DiskAccess::Verify(CImageReader& reader, std::string& strDigest) {
  if (m_pBlockMap) return VerifyMapped(reader, *m_pBlockMap, strDigest);
  CTransferRun run(m_seam, m_pProgress, VERIFY_TEXTS);
  const std::uint64_t nFileSize = reader.Size();
  const std::uint64_t nBps = m_nBytesPerSector;
  const std::uint64_t nDiskSize = m_nSectorCount * nBps;
  std::uint32_t nSectors = m_nSectorCount;
  std::uint64_t nTotalBytes = nDiskSize;
  if (nDiskSize > nFileSize) {
    nSectors = static_cast<std::uint32_t>(ImageSectors(nFileSize, nBps));
    nTotalBytes = nFileSize;
  }
  run.Begin(nSectors, nTotalBytes);
  Md5Context imageMd5;
  Md5Context diskMd5;
  Md5Begin(imageMd5);
  Md5Begin(diskMd5);
  // The medium itself: a Verify right after a Restore checks the card, not
  // the pages the Restore left in the kernel's cache.
  m_seam.DropCache(m_hDisk);
  const std::size_t nChunkBytes = static_cast<std::size_t>(100 * nBps);
  CStreamSource disk(MSG_ERR_READ_READ, RunSide::Disk, DiskReader(m_seam, m_hDisk), nSectors * nBps, nChunkBytes,
                     Md5Adder(diskMd5), true, run.CancelFlag());
  CImageDigests digests(reader, Md5Adder(imageMd5), run.CancelFlag(), m_bStoredFileMd5);
  CStreamSource image(MSG_ERR_READ_WRITE, RunSide::Image, ImageReader(reader), nSectors * nBps, nChunkBytes,
                      digests.Fn(), false, run.CancelFlag());
  CCompareSink compare(run, image);
  EngineEnd end = Transfer(run, disk, compare, nSectors, nBps);
  ExplainImageFailure(reader);
  if (end == EngineEnd::Mismatch)
    ExamineDifference(m_seam, m_hDisk, m_nDiskNumber, nBps, compare.DifferentChunkOffset(), compare.DifferentChunk(),
                      run.Result());
  if (end != EngineEnd::Completed) return Ended(run.Result(), end);

  disk.WaitDigested();
  image.WaitDigested();
  strDigest = Md5Text(imageMd5);
  digests.Finish(run.Result(), strDigest);
  return Ended(run.Result(), DigestsDecide(run, strDigest, diskMd5, nTotalBytes), strDigest);
}

// Verify with a block map: the mapped ranges of the disk compared with those
// of the image, whose checksums are checked as it is read; the rest of the
// disk is not read. The captions count the mapped bytes, the digest is that
// of the mapped bytes, and a difference is told at its byte of the disk.
EngineEnd DiskAccess::VerifyMapped(CImageReader& reader, const CBlockMap& map, std::string& strDigest) {
  const std::uint64_t nBps = m_nBytesPerSector;
  if (map.ImageSize() != reader.Size() || !MapFitsSectors(map, nBps)) return MapRefused(reader, map);
  CTransferRun run(m_seam, m_pProgress, VERIFY_TEXTS);
  const std::uint64_t nArea = std::min<std::uint64_t>(m_nSectorCount * nBps, ImageSectors(reader.Size(), nBps) * nBps);
  const CMappedRanges ranges(map, nBps, nArea);
  const auto nSectors = static_cast<std::uint32_t>(ranges.RunBytes() / nBps);
  run.Begin(nSectors, ranges.RunBytes());
  Md5Context imageMd5;
  Md5Context diskMd5;
  Md5Begin(imageMd5);
  Md5Begin(diskMd5);
  m_seam.DropCache(m_hDisk);
  const std::size_t nChunkBytes = static_cast<std::size_t>(100 * nBps);
  CStreamSource disk(MSG_ERR_READ_READ, RunSide::Disk, MappedDiskReader(m_seam, m_hDisk, ranges), ranges.RunBytes(),
                     nChunkBytes, Md5Adder(diskMd5), true, run.CancelFlag());
  auto check = std::make_shared<MappedCheck>();
  CMappedImageSource image(MSG_ERR_READ_WRITE, reader, ranges, nChunkBytes, Md5Adder(imageMd5), run.CancelFlag(),
                           check, false);
  CCompareSink compare(run, image);
  const EngineEnd end = Transfer(run, disk, compare, nSectors, nBps);
  if (run.Result().nFirstDifference) {
    run.Result().nFirstDifference = ranges.DiskOffset(*run.Result().nFirstDifference);
    run.Result().nOffset = *run.Result().nFirstDifference;
  }
  ExplainMappedCheck(run.Result(), map, ranges, *check);
  if (!check->bMismatch) ExplainImageFailure(reader);
  if (end != EngineEnd::Completed) return Ended(run.Result(), end);

  disk.WaitDigested();
  image.WaitDigested();
  strDigest = Md5Text(imageMd5);
  return Ended(run.Result(), DigestsDecide(run, strDigest, diskMd5, ranges.RunBytes()), strDigest);
}
