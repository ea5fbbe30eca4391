/*
 * Turns one disk's run outcome into a short phrase in the interface language, picking the message
 * by how the engine ended and filling it with byte counts, offsets and a reason.
 */
#include "imaging/engines/DiskOutcomeText.h"

#include "app/FillText.h"
#include "app/FormatText.h"
#include "app/Messages.h"
#include "imaging/engines/ShortRestore.h"
#include "imaging/run/Caption.h"
#include "imaging/run/TransferFrame.h"

std::string ReasonOf(DeviceSeam& seam, const RunOutcome& outcome) {
  // An outcome's own reason wins over its error code; the generic failure message comes only when
  // neither is set.
  if (!outcome.strReason.empty()) return outcome.strReason;
  if (outcome.nError != 0) return SystemErrorText(seam, outcome.nError);
  return LoadMessage(246, "DISK_FAILED");
}

std::string DiskOutcomeText(DeviceSeam& seam, const COperation& op, const RunOutcome& outcome) {
  switch (outcome.eEnd) {
    case EngineEnd::Completed:
      // A non-empty short-restore note turns the completion into its own message.
      if (const std::string strShort = ShortRestoreText(op, outcome); !strShort.empty())
        return FillText(LoadMessage(234, "DISK_COMPLETED_SHORT"), {strShort});
      return op.nKind == COperation::Verify ? LoadMessage(235, "DISK_MATCHES") : LoadMessage(233, "DISK_COMPLETED");
    case EngineEnd::Cancelled:
      // The bytes done are shown in megabytes with one decimal.
      return FillText(LoadMessage(236, "DISK_CANCELLED_AFTER"), {FormatText("%.1f", Megabytes(outcome.nDoneBytes))});
    case EngineEnd::Mismatch:
      // A mismatch found only by the digests has no first difference to place.
      if (!outcome.nFirstDifference) return LoadMessage(237, "DISK_DIGESTS_DIFFER");
      return FillText(LoadMessage(238, "DISK_FIRST_DIFFERENCE"),
                      {std::to_string(*outcome.nFirstDifference), std::to_string(outcome.nDifferenceSector)});
    case EngineEnd::Failed:
      return FillText(LoadMessage(239, "DISK_FAILED_AT"),
                      {outcome.eSide == RunSide::Disk ? LoadMessage(240, "DISK_SIDE_DISK")
                                                      : LoadMessage(241, "DISK_SIDE_IMAGE"),
                       ReasonOf(seam, outcome), std::to_string(outcome.nOffset)});
    case EngineEnd::Declined:
      return LoadMessage(242, "DISK_DECLINED");
    case EngineEnd::Refused:
      // A refusal with neither an error nor a reason gets the bare message.
      if (outcome.nError == 0 && outcome.strReason.empty()) return LoadMessage(243, "DISK_REFUSED");
      return FillText(LoadMessage(244, "DISK_REFUSED_BECAUSE"), {ReasonOf(seam, outcome)});
    // Any other end, such as NotStarted, is told with its reason.
    default:
      return FillText(LoadMessage(245, "DISK_NOT_STARTED"), {ReasonOf(seam, outcome)});
  }
}
