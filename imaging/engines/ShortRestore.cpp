#include "imaging/engines/ShortRestore.h"

#include "app/FillText.h"
#include "app/FormatText.h"
#include "app/Messages.h"
#include "imagefile/ImageReader.h"
#include "imaging/run/Caption.h"

std::string ShortRestoreText(const COperation& op, const RunOutcome& outcome) {
  if (op.nKind != COperation::Restore || outcome.eEnd != EngineEnd::Completed || !op.pImage) return std::string();
  // With a block map the bytes written are the mapped ones alone, fewer
  // than the image's by design.
  if (op.pBlockMap) return std::string();
  const std::uint64_t nImageSize = op.pImage->Size();
  if (outcome.nDoneBytes >= nImageSize) return std::string();
  return FillText(LoadMessage(188, "RESTORE_CUT_SHORT"),
                  {FormatText("%.1f", Megabytes(outcome.nDoneBytes)), FormatText("%.1f", Megabytes(nImageSize))});
}
