#pragma once
#include <string>

#include "imaging/engines/OperationChecks.h"
#include "imaging/run/RunOutcome.h"

class DeviceSeam;

// A Restore or fill that completed has written and flushed every byte: the
// card may be taken out.
bool LeavesCardToRemove(const COperation& op, const RunOutcome& outcome);

// What to tell once the card may be taken out: that it can be removed, or,
// when bPowerOff, the outcome of asking the system to power the drive of
// disk nDiskNumber off (or eject its medium). bRefused is set when that
// request was refused; the text then says why.
std::string CardRemovalText(DeviceSeam& seam, int nDiskNumber, bool bPowerOff, bool& bRefused);
