#pragma once
#include <string>
#include <vector>

#include "device/DeviceSeam.h"
#include "imaging/engines/OperationChecks.h"
#include "imaging/engines/SeveralDisks.h"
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

// One disk of a run on several: its number and the volume a Restore or fill
// locks and dismounts.
struct CRunDisk {
  int nDiskNumber = -1;
  std::string strVolume;
};

// A Restore, fill or Verify on several disks in one run: each disk opened
// in the order given as RunOperation opens one (a disk Open refuses or the
// user declines ends alone, before anything is written), then one run on
// all that opened (imaging/engines/SeveralDisks.h), then each closed.
// Returns one outcome per disk, in the order given. A block map is not
// used with several disks: each outcome is NotStarted, with the reason.
std::vector<RunOutcome> RunOperationOnDisks(const COperation& op, const std::vector<CRunDisk>& disks,
                                            int bUnprotect, CProgressHost* pProgress,
                                            DeviceSeam& seam = GetDeviceSeam(),
                                            const CSeveralDisksTuning& tuning = {});
