#pragma once
#include <string>

#include "device/DeviceSeam.h"
#include "imaging/engines/OperationChecks.h"
#include "imaging/run/RunOutcome.h"

class CProgressHost;

// The middle of the Backup, Restore and Verify commands, once their checks
// said go on: a DiskAccess for this one command on seam, reporting to
// pProgress, opened on disk nDiskNumber with the operation's lock (Restore
// and fill lock and dismount strVolume) and bUnprotect as the accept mode,
// the operation's engine, Close. It runs on the thread that calls it: the
// front ends call it on a worker thread, with pProgress a channel to their
// own thread (imaging/run/RunChannel.h).
//
// Returns how the run ended: Refused when Open refused the disk (Open has
// shown why; nError the system's code, if any), Declined when the user
// answered No to its question, else the engine's outcome. Its digest text
// is set only when the engine completed (never for a fill).
RunOutcome RunOperation(const COperation& op, int nDiskNumber, const std::string& strVolume, int bUnprotect,
                        CProgressHost* pProgress, DeviceSeam& seam = GetDeviceSeam());
