#pragma once
#include <string>

#include "imaging/EngineEnd.h"
#include "imaging/OperationChecks.h"

class CProgressHost;

// The middle of the Backup, Restore and Verify commands, once their checks
// said go on: a DiskAccess for this one command reporting to pProgress,
// opened on disk nDiskNumber with the operation's lock (Restore and fill lock
// and dismount strVolume) and bUnprotect as the accept mode, the operation's
// engine, Close. The front end disables its commands around the call and
// resets its progress position afterwards.
//
// strDigest receives the engine's digest text when the engine completed and
// stays empty otherwise (always after a fill). Returns how the run ended:
// Refused when Open refused the disk (Open has shown why), Declined when the
// user answered No to its question, else the engine's end.
EngineEnd RunOperation(const COperation& op, int nDiskNumber, const std::string& strVolume, int bUnprotect,
                       CProgressHost* pProgress, std::string& strDigest);
