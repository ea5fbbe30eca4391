#pragma once
#include <string>

#include "imaging/engines/OperationChecks.h"
#include "imaging/run/RunOutcome.h"

class DeviceSeam;

// A failure's reason in words: the outcome's own, else the system's text
// for its error code, else "failed".
std::string ReasonOf(DeviceSeam& seam, const RunOutcome& outcome);

// How one disk of a run on several ended, in a few words for the line or
// box that names the disk: "completed", "matches", "cancelled after 3.0 MB",
// "failed: the disk: Read-only file system at byte 0", "does not match:
// first difference at byte N (sector S)", "refused: ...".
std::string DiskOutcomeText(DeviceSeam& seam, const COperation& op, const RunOutcome& outcome);
