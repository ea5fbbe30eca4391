/*
 * Puts a Verify's first difference into words from the message catalogue: its byte and sector, its
 * volume, and what rereading it showed.
 */
#include "imaging/engines/DifferenceText.h"

#include "app/FillText.h"
#include "app/Messages.h"
#include "imaging/run/TransferFrame.h"

std::string DifferenceVerdictText(const RunOutcome& outcome, DeviceSeam& seam) {
  switch (outcome.eVerdict) {
    case DifferenceVerdict::SameEachRead:
      return LoadMessage(171, "DIFFERENCE_SAME");
    case DifferenceVerdict::ChangesEachRead:
      return LoadMessage(172, "DIFFERENCE_CHANGES");
    case DifferenceVerdict::NotExamined:
      break;
  }
  // When the place was not examined, only a failed reread is told, with the system's text for its
  // error; otherwise nothing.
  if (outcome.nRereadError == 0) return {};
  return FillText(LoadMessage(173, "DIFFERENCE_NOT_REREAD"), {SystemErrorText(seam, outcome.nRereadError)});
}

std::string DifferenceExplanation(const RunOutcome& outcome, DeviceSeam& seam) {
  if (!outcome.nFirstDifference) return {};
  std::string strText = FillText(LoadMessage(168, "DIFFERENCE_PLACE"),
                                 {std::to_string(*outcome.nFirstDifference), std::to_string(outcome.nDifferenceSector)});
  // The volume line comes only on a partitioned disk; there, a byte outside every volume gets its
  // own message.
  if (outcome.bPartitioned) {
    strText += "\n";
    strText += outcome.strDifferenceVolume.empty()
                   ? LoadMessage(170, "DIFFERENCE_NO_VOLUME")
                   : FillText(LoadMessage(169, "DIFFERENCE_VOLUME"), {outcome.strDifferenceVolume});
  }
  const std::string strVerdict = DifferenceVerdictText(outcome, seam);
  // Each sentence goes on a line of its own.
  if (!strVerdict.empty()) strText += "\n" + strVerdict;
  return strText;
}
