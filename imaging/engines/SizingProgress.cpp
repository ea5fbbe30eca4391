/*
 * Shows a compressed image's sizing pass on a progress host, or gives an empty callback without
 * one.
 */
#include "imaging/engines/SizingProgress.h"

#include "app/Messages.h"
#include "imaging/run/Caption.h"
#include "imaging/run/ProgressHost.h"

CImageReader::SizingProgress SizingShownOn(CProgressHost* pHost) {
  if (!pHost) return {};
  return [pHost, bRanged = false](std::uint64_t nFileDone, std::uint64_t nFileBytes, std::uint64_t) mutable {
    const double dTotal = Megabytes(nFileBytes);
    if (!bRanged) {
      // Set once per callback through mutable bRanged: 2.5 MB total gives a range of 3.
      pHost->SetRange(static_cast<std::uint32_t>(dTotal) + 1);
      bRanged = true;
    }
    pHost->SetCaption(RunningCaption(LoadMessage(159, "SIZING"), Megabytes(nFileDone), dTotal));
    pHost->SetPos(static_cast<std::uint32_t>(Megabytes(nFileDone)));
    // True goes on; a confirmed cancel clears the caption and stops.
    if (!pHost->PollCancel(LoadMessage(128, "READ_CANCEL_INFO"))) return true;
    pHost->SetCaption(std::string());
    return false;
  };
}
