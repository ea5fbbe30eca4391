#pragma once
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "imaging/engines/OperationChecks.h"
#include "imaging/run/RunOutcome.h"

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

// The arguments of an operation command once parsed.
struct COperationArgs {
  std::vector<std::string> disks;  // as given; restore and verify may name several
  std::string strImage;
  bool bYes = false;
  bool bUnprotect = false;
  std::string strSums;      // --sums FILE
  std::string strKeyring;   // --keyring FILE
  std::string strBlockMap;  // --bmap FILE
  bool bNoBlockMap = false;
  bool bEject = false;          // restore: power the drive off once all is written
  bool bWriteBlockMap = false;  // backup: --bmap
  bool bUsedOnly = false;       // backup: --used-only
};

// Restore or Verify of one image on the several disks of parsed, in one run
// (cli/SeveralDisksCommand.cpp).
int RunSeveralDisksCommand(const COperationCommand& command, const COperationArgs& parsed);

// Shared by the commands on one disk and on several.
int ExitStatusOf(EngineEnd end);
// The window's box for an image that is not there names no file; a terminal
// user is told which name was looked for and the system's reason.
void ExplainMissingImage(const COperationCommand& command, const std::string& strImage);
