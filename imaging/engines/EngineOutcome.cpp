/*
 * Records how a DiskAccess run ended: Ended stores an outcome with its end, and ImageNotOpened
 * turns the image reader's failure into an image-side outcome that never started.
 */
#include "imaging/engines/DiskAccess.h"
#include "imaging/engines/ImageProblemText.h"
#include "imagefile/ImageReader.h"

EngineEnd DiskAccess::Ended(const RunOutcome& outcome, EngineEnd end, const std::string& strDigest) {
  m_outcome = outcome;
  m_outcome.eEnd = end;
  // A run that did not complete keeps no digest.
  m_outcome.strDigest = end == EngineEnd::Completed ? strDigest : std::string();
  return end;
}

EngineEnd DiskAccess::ImageNotOpened(const CImageReader& image) {
  RunOutcome outcome;
  outcome.eSide = RunSide::Image;
  outcome.nError = image.Failure().nError;
  outcome.strReason = ImageProblemText(image.Failure());
  return Ended(outcome, EngineEnd::NotStarted);
}
