#include "imaging/run/OperationRun.h"

#include "imaging/engines/DiskAccess.h"
#include "imagefile/ImageReader.h"

namespace {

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

}  // namespace

RunOutcome RunOperation(const COperation& op, int nDiskNumber, const std::string& strVolume, int bUnprotect,
                        CProgressHost* pProgress, DeviceSeam& seam) {
  const int bLock = op.nKind == COperation::Restore || op.nKind == COperation::Fill;
  DiskAccess disk(seam);
  disk.m_pProgress = pProgress;
  disk.m_pBlockMap = op.pBlockMap.get();
  disk.m_bWriteBlockMap = op.bWriteBlockMap;
  disk.m_bUsedOnly = op.bUsedOnly;
  const OpenResult opened = disk.TryOpen(nDiskNumber, strVolume, bLock, 1, bUnprotect);
  if (opened != OpenResult::Opened) {
    RunOutcome outcome;
    outcome.eEnd = opened == OpenResult::Declined ? EngineEnd::Declined : EngineEnd::Refused;
    outcome.eSide = RunSide::Disk;
    outcome.nError = disk.m_nOpenError;
    return outcome;
  }
  std::string strDigest;
  RunEngine(disk, op, strDigest);
  disk.Close();
  return disk.Outcome();
}
