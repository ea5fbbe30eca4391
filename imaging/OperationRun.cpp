#include "imaging/OperationRun.h"

#include "device/DiskAccess.h"
#include "imaging/EngineWait.h"

EngineEnd RunOperation(const COperation& op, int nDiskNumber, const std::string& strVolume, int bUnprotect,
                       CProgressHost* pProgress, std::string& strDigest) {
  strDigest.clear();
  // Opening, unmounting and closing the disk wait for the device too; the
  // window stays alive meanwhile, with nothing to cancel yet.
  CWaitScope waits(pProgress, std::string());
  const int bLock = op.nKind == COperation::Restore || op.nKind == COperation::Fill;
  DiskAccess disk;
  disk.m_pProgress = pProgress;
  if (!disk.Open(nDiskNumber, strVolume, bLock, 1, bUnprotect)) return EngineEnd::Refused;
  switch (op.nKind) {
    case COperation::Backup:
      disk.BackupToFile(op.strImagePath, strDigest);
      break;
    case COperation::Restore:
      disk.RestoreFromFile(op.strImagePath, strDigest);
      break;
    case COperation::Fill:
      disk.FillDisk(op.nFillValue);
      break;
    case COperation::Verify:
      disk.VerifyWithFile(op.strImagePath, strDigest);
      break;
  }
  disk.Close();
  return LastEngineEnd();
}
