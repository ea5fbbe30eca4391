/*
 * Loads the run's end text from the catalogue and renders it in the chosen caption form.
 */
#include "imaging/run/EndCaption.h"

#include "app/Messages.h"
#include "imaging/run/Caption.h"

std::string EndCaptionText(const RunEndCaption& end) {
  const std::string strText = LoadMessage(end.text.nId, end.text.pszKey);
  switch (end.eForm) {
    case RunEndCaption::Form::Stopped:
      return StoppedCaption(strText, end.dMegabytes);
    case RunEndCaption::Form::Outcome:
      return OutcomeCaption(strText, end.dMegabytes);
    // Done, and any value outside the enum, reach the DoneCaption return below.
    case RunEndCaption::Form::Done:
      break;
  }
  return DoneCaption(strText, end.dMegabytes);
}
