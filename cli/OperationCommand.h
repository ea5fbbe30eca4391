#pragma once
#include "cli/Commands.h"
#include "imaging/engines/OperationChecks.h"

// The shared part of `backup`, `restore` and `verify`: two arguments in the
// command's order plus --yes and --unprotect, DISK resolved through the disk
// list, the command's checks and questions, the run, and the exit status.
struct COperationCommand {
  const char* pszName;
  const char* pszUsage;  // "DISK IMAGE"
  bool bDiskFirst;       // backup names the disk first, restore and verify the image
  const char* pszActs;   // what the run does to the disk: "is read"
  bool bReadsImage;      // restore and verify read IMAGE; backup makes it
  Decision (*pfnCheck)(const COperationInput& in, COperation& op);
  bool bBlockMaps = false;  // restore and verify: --bmap FILE, --no-bmap, and a map beside the image
  bool bMakesBlockMaps = false;  // backup: --bmap and --used-only
};

int RunOperationCommand(const COperationCommand& command, const CliArgs& args);
