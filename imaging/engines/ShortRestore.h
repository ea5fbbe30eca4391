#pragma once
#include <string>

#include "imaging/engines/OperationChecks.h"
#include "imaging/run/RunOutcome.h"

// A Restore of an image larger than the disk, agreed to, ends at the disk's
// end; its caption gives the bytes written. This says what was left out
// ("only the first 32.0 MB of the image's 128.0 MB were written"), in the
// interface language; empty for every other run.
std::string ShortRestoreText(const COperation& op, const RunOutcome& outcome);
