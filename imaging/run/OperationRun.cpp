/*
 * Runs one operation on one disk or on several. Each disk is opened with TryOpen, locked only for
 * Restore and fill, then worked on by its engine or by the several-disk run, and each opened disk
 * is closed before the outcomes return. A refused or declined open becomes an outcome of its own,
 * and that disk takes no further part. On several disks the image is opened once and shared.
 */
#include "imaging/run/OperationRun.h"

#include <memory>

#include "imaging/engines/DiskAccess.h"
#include "imagefile/ImageReader.h"
#include "imaging/engines/ImageProblemText.h"
#include "imaging/engines/SizingProgress.h"

namespace {

// Dispatches on the operation kind. An image already opened is used when present; otherwise the
// engine opens the path itself. A kind outside the switch yields NotStarted.
EngineEnd RunEngine(DiskAccess& disk, const COperation& op, std::string& strDigest) {
  switch (op.nKind) {
    case COperation::Backup:
      return disk.Backup(op.strImagePath, strDigest);
    case COperation::Restore:
      return op.pImage ? disk.Restore(*op.pImage, strDigest) : disk.Restore(op.strImagePath, strDigest);
    case COperation::Fill:
      return disk.Fill(op.nFillValue);
    case COperation::Verify:
      return op.pImage ? disk.Verify(*op.pImage, strDigest) : disk.Verify(op.strImagePath, strDigest);
  }
  return EngineEnd::NotStarted;
}

RunOutcome OpenRefused(const DiskAccess& disk, OpenResult opened) {
  RunOutcome outcome;
  // Any result other than Declined is reported as Refused, with the open's error code.
  outcome.eEnd = opened == OpenResult::Declined ? EngineEnd::Declined : EngineEnd::Refused;
  outcome.eSide = RunSide::Disk;
  outcome.nError = disk.m_nOpenError;
  return outcome;
}

SeveralDisksKind SeveralKindOf(const COperation& op) {
  if (op.nKind == COperation::Fill) return SeveralDisksKind::Fill;
  return op.nKind == COperation::Verify ? SeveralDisksKind::Verify : SeveralDisksKind::Restore;
}

// Every disk's outcome alike: the run did not start, for reason.
std::vector<RunOutcome> NotStarted(std::size_t nDisks, RunSide eSide, int nError, const std::string& strReason) {
  RunOutcome outcome;
  outcome.eSide = eSide;
  outcome.nError = nError;
  outcome.strReason = strReason;
  return std::vector<RunOutcome>(nDisks, outcome);
}

}  // namespace

RunOutcome RunOperation(const COperation& op, int nDiskNumber, const std::string& strVolume, int bUnprotect,
                        CProgressHost* pProgress, DeviceSeam& seam) {
  // Only Restore and fill write the disk, so only they lock; Backup and Verify open it without the
  // lock.
  const int bLock = op.nKind == COperation::Restore || op.nKind == COperation::Fill;
  DiskAccess disk(seam);
  disk.m_pProgress = pProgress;
  disk.m_pBlockMap = op.pBlockMap.get();
  disk.m_bWriteBlockMap = op.bWriteBlockMap;
  disk.m_bUsedOnly = op.bUsedOnly;
  disk.m_bStoredFileMd5 = op.bStoredFileMd5;
  const OpenResult opened = disk.TryOpen(nDiskNumber, strVolume, bLock, 1, bUnprotect);
  if (opened != OpenResult::Opened) return OpenRefused(disk, opened);
  std::string strDigest;
  // The engine's return value is dropped, because the outcome is read from the disk after Close.
  RunEngine(disk, op, strDigest);
  disk.Close();
  return disk.Outcome();
}

std::vector<RunOutcome> RunOperationOnDisks(const COperation& op, const std::vector<CRunDisk>& disks,
                                            int bUnprotect, CProgressHost* pProgress, DeviceSeam& seam,
                                            const CSeveralDisksTuning& tuning) {
  // Refused before any image or disk is opened.
  if (op.pBlockMap) return NotStarted(disks.size(), RunSide::None, 0, "a block map is used with one disk only");
  std::shared_ptr<CImageReader> pImage = op.pImage;
  // Fill needs no image. For the other kinds, one reader is opened here and shared by every disk's
  // run.
  if (!pImage && op.nKind != COperation::Fill) {
    pImage = std::make_shared<CImageReader>(seam);
    if (pImage->Open(op.strImagePath, SizingShownOn(pProgress)) != 0)
      return NotStarted(disks.size(), RunSide::Image, pImage->Failure().nError, ImageProblemText(pImage->Failure()));
  }
  const int bLock = op.nKind == COperation::Restore || op.nKind == COperation::Fill;
  std::vector<std::unique_ptr<DiskAccess>> opened;
  std::vector<DiskAccess*> running;
  std::vector<std::size_t> places;
  std::vector<RunOutcome> outcomes(disks.size());
  for (std::size_t i = 0; i < disks.size(); ++i) {
    auto pDisk = std::make_unique<DiskAccess>(seam);
    pDisk->m_pProgress = pProgress;
    pDisk->m_bStoredFileMd5 = op.bStoredFileMd5;
    const OpenResult result = pDisk->TryOpen(disks[i].nDiskNumber, disks[i].strVolume, bLock, 1, bUnprotect);
    if (result != OpenResult::Opened) {
      outcomes[i] = OpenRefused(*pDisk, result);
      // A disk that failed to open keeps its refusal and is not added to the run.
      continue;
    }
    running.push_back(pDisk.get());
    places.push_back(i);
    opened.push_back(std::move(pDisk));
  }
  const std::vector<RunOutcome> ran =
      RunOnSeveralDisks(SeveralKindOf(op), running, pImage.get(), op.nFillValue, pProgress, seam, tuning);
  // ran is in running order, and places maps each entry back to its index in disks.
  for (std::size_t i = 0; i < places.size(); ++i) outcomes[places[i]] = ran[i];
  for (auto& pDisk : opened) pDisk->Close();
  return outcomes;
}
