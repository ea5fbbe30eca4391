/*
 * Decides when a finished run lets the card be taken out, and words what to tell then, optionally
 * after asking the system to power the drive off.
 */
#include "imaging/engines/CardRemoval.h"

#include "app/FillText.h"
#include "app/Messages.h"
#include "device/DeviceSeam.h"
#include "imaging/run/TransferFrame.h"

bool LeavesCardToRemove(const COperation& op, const RunOutcome& outcome) {
  return (op.nKind == COperation::Restore || op.nKind == COperation::Fill) && outcome.eEnd == EngineEnd::Completed;
}

std::string CardRemovalText(DeviceSeam& seam, int nDiskNumber, bool bPowerOff, bool& bRefused) {
  bRefused = false;
  if (!bPowerOff) return LoadMessage(174, "CARD_REMOVABLE");
  std::string strReason;
  const int nError = seam.PowerOffDisk(nDiskNumber, strReason);
  if (nError == 0) return LoadMessage(175, "DRIVE_POWERED_OFF");
  bRefused = true;
  // A refusal that gave no reason of its own is told with the system's text for its error code.
  if (strReason.empty()) strReason = SystemErrorText(seam, nError);
  return FillText(LoadMessage(176, "POWER_OFF_REFUSED"), {strReason});
}
