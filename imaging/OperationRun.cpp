/*
 * Runs one command from open to close: a wait scope with no question, the disk opened with the
 * lock its kind needs, the matching engine, then Close. The engine's CTransferRun scope nests
 * inside this one, which is still alive while the disk is destroyed.
 */
#include "imaging/OperationRun.h"

#include "imaging/DiskAccess.h"
#include "imaging/EngineWait.h"

namespace {

EngineEnd RunEngine(DiskAccess& disk, const COperation& op, std::string& strDigest) {
  switch (op.nKind) {
    case COperation::Backup:
      return disk.Backup(op.strImagePath, strDigest);
    case COperation::Restore:
      return disk.Restore(op.strImagePath, strDigest);
    case COperation::Fill:
      return disk.Fill(op.nFillValue);
    case COperation::Verify:
      return disk.Verify(op.strImagePath, strDigest);
  }
  // Reached only for an nKind outside the four cases.
  return EngineEnd::NotStarted;
}

}  // namespace

EngineEnd RunOperation(const COperation& op, int nDiskNumber, const std::string& strVolume, int bUnprotect,
                       CProgressHost* pProgress, std::string& strDigest) {
  // Cleared first, so a run that refuses, declines or fails leaves it empty.
  strDigest.clear();
  // Opening, unmounting and closing the disk wait for the device too; the
  // window stays alive meanwhile, with nothing to cancel yet.
  CWaitScope waits(pProgress, std::string());
  // Only the kinds that write the disk lock and dismount its volume.
  const int bLock = op.nKind == COperation::Restore || op.nKind == COperation::Fill;
  DiskAccess disk;
  disk.m_pProgress = pProgress;
  const OpenResult opened = disk.TryOpen(nDiskNumber, strVolume, bLock, 1, bUnprotect);
  // An unopened disk is not closed and no engine runs.
  if (opened != OpenResult::Opened) return opened == OpenResult::Declined ? EngineEnd::Declined : EngineEnd::Refused;
  const EngineEnd end = RunEngine(disk, op, strDigest);
  // Closed while the wait scope still lives, so a close that waits for the last writes keeps the
  // window served.
  disk.Close();
  return end;
}
