#include "imaging/engines/DiskOutcomeText.h"

#include "app/FormatText.h"
#include "imagefile/ImageReader.h"
#include "imaging/run/Caption.h"
#include "imaging/run/TransferFrame.h"

std::string ReasonOf(DeviceSeam& seam, const RunOutcome& outcome) {
  if (!outcome.strReason.empty()) return outcome.strReason;
  if (outcome.nError != 0) return SystemErrorText(seam, outcome.nError);
  return "failed";
}

std::string DiskOutcomeText(DeviceSeam& seam, const COperation& op, const RunOutcome& outcome) {
  const auto nOffset = static_cast<unsigned long long>(outcome.nOffset);
  switch (outcome.eEnd) {
    case EngineEnd::Completed:
      if (op.nKind == COperation::Restore && op.pImage && outcome.nDoneBytes < op.pImage->Size())
        return FormatText("completed: only the first %.1f MB of the image's %.1f MB were written",
                          Megabytes(outcome.nDoneBytes), Megabytes(op.pImage->Size()));
      return op.nKind == COperation::Verify ? "matches" : "completed";
    case EngineEnd::Cancelled:
      return FormatText("cancelled after %.1f MB", Megabytes(outcome.nDoneBytes));
    case EngineEnd::Mismatch:
      if (!outcome.nFirstDifference) return "does not match: the digests differ";
      return FormatText("does not match: first difference at byte %llu (sector %llu)",
                        static_cast<unsigned long long>(*outcome.nFirstDifference),
                        static_cast<unsigned long long>(outcome.nDifferenceSector));
    case EngineEnd::Failed:
      return FormatText("failed: %s: %s at byte %llu", outcome.eSide == RunSide::Disk ? "the disk" : "the image file",
                        ReasonOf(seam, outcome).c_str(), nOffset);
    case EngineEnd::Declined:
      return "declined";
    case EngineEnd::Refused:
      return outcome.nError != 0 || !outcome.strReason.empty() ? "refused: " + ReasonOf(seam, outcome) : "refused";
    default:
      return "not started: " + ReasonOf(seam, outcome);
  }
}
