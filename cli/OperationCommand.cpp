#include "cli/OperationCommand.h"

#include <cstdio>

#include "cli/DiskArgument.h"
#include "cli/TerminalHost.h"
#include "cli/TerminalMessageBox.h"
#include "device/DeviceSeam.h"
#include "imaging/OperationRun.h"

namespace {

struct COperationArgs {
  std::string strDisk;
  std::string strImage;
  bool bYes = false;
  bool bUnprotect = false;
};

int Usage(const COperationCommand& command) {
  std::fprintf(stderr, "usage: vodrak-cli %s %s [--yes] [--unprotect]\n", command.pszName, command.pszUsage);
  return EXIT_USAGE;
}

bool Parse(const COperationCommand& command, const CliArgs& args, COperationArgs& parsed) {
  CliArgs positional;
  for (const std::string& strArg : args) {
    if (strArg == "--yes") {
      parsed.bYes = true;
    } else if (strArg == "--unprotect") {
      parsed.bUnprotect = true;
    } else if (strArg.size() > 1 && strArg[0] == '-' && strArg != "--") {
      std::fprintf(stderr, "vodrak-cli %s: unknown option '%s'\n", command.pszName, strArg.c_str());
      return false;
    } else {
      positional.push_back(strArg);
    }
  }
  if (positional.size() != 2) return false;
  parsed.strDisk = positional[command.bDiskFirst ? 0 : 1];
  parsed.strImage = positional[command.bDiskFirst ? 1 : 0];
  return true;
}

int ExitStatusOf(EngineEnd end) {
  switch (end) {
    case EngineEnd::Completed:
      return EXIT_COMPLETED;
    case EngineEnd::Cancelled:
      return EXIT_CANCELLED;
    default:
      return EXIT_FAILED;
  }
}

// The window shows nothing when the image cannot be opened; a terminal user
// deserves a word.
void ExplainNotStarted(const COperation& op) {
  if (op.nKind == COperation::Fill) return;
  const char* pszWhat = op.nKind == COperation::Backup ? "the image file could not be created"
                                                       : "the image file could not be opened";
  std::fprintf(stderr, "vodrak-cli: %s: %s\n", op.strImagePath.c_str(), pszWhat);
}

// The open was refused by the device's permission bits: the error form
// already said so in the system's terms; say what would change it.
void ExplainNoRights() {
  std::fputs("vodrak-cli: raw disks need root or membership of the 'disk' group\n", stderr);
}

}  // namespace

int RunOperationCommand(const COperationCommand& command, const CliArgs& args) {
  COperationArgs parsed;
  if (!Parse(command, args, parsed)) return Usage(command);
  GetTerminalMessageBox().SetAssumeYes(parsed.bYes);

  const CDiskChoice disk = ResolveDiskArgument(parsed.strDisk);
  if (disk.nDiskNumber < 0)
    std::fprintf(stderr,
                 "vodrak-cli: %s: no such disk or volume in the disk list (see vodrak-cli list --all)\n",
                 parsed.strDisk.c_str());
  const COperationInput in{disk.nDiskNumber, disk.nDiskSize, "", parsed.strImage};
  COperation op;
  const Decision decision = command.pfnCheck(in, op);
  if (decision == Decision::Declined) return EXIT_CANCELLED;
  if (decision == Decision::Refused) return EXIT_FAILED;

  const unsigned nDeclinedBefore = GetTerminalMessageBox().DeclinedCount();
  const unsigned nRefusedBefore = GetDeviceSeam().PermissionRefusals();
  std::string strDigest;
  EngineEnd end = EngineEnd::NotRun;
  {
    CTerminalHost host;
    end = RunOperation(op, disk.nDiskNumber, disk.strVolume, parsed.bUnprotect, &host, strDigest);
    host.Finish();
  }
  if (end == EngineEnd::NotStarted) ExplainNotStarted(op);
  if (end == EngineEnd::Refused && GetDeviceSeam().PermissionRefusals() != nRefusedBefore)
    ExplainNoRights();
  // Open's only question is whether to use a disk over 4 GiB; a No there is
  // a decline, not a refusal.
  if (end == EngineEnd::Refused && GetTerminalMessageBox().DeclinedCount() != nDeclinedBefore)
    return EXIT_CANCELLED;
  if (end == EngineEnd::Completed && !strDigest.empty()) {
    std::printf("%s\n", strDigest.c_str());
    if (std::fflush(stdout) != 0) return EXIT_FAILED;
  }
  return ExitStatusOf(end);
}
