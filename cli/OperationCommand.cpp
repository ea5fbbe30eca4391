#include "cli/OperationCommand.h"

#include <cstdio>

#include "app/PrintableText.h"
#include "cli/DiskArgument.h"
#include "cli/MeasuringHost.h"
#include "cli/OptionSplit.h"
#include "cli/StandardOutput.h"
#include "cli/TerminalHost.h"
#include "cli/TerminalMessageBox.h"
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
  const CSplitArgs split = SplitOptions(args);
  for (const std::string& strOption : split.options) {
    if (strOption == "--yes") {
      parsed.bYes = true;
    } else if (strOption == "--unprotect") {
      parsed.bUnprotect = true;
    } else {
      std::fprintf(stderr, "vodrak-cli %s: unknown option '%s'\n", command.pszName, strOption.c_str());
      return false;
    }
  }
  const CliArgs& positional = split.operands;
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
    case EngineEnd::Declined:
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
  std::fprintf(stderr, "vodrak-cli: %s: %s\n", PrintableText(op.strImagePath).c_str(), pszWhat);
}

}  // namespace

int RunOperationCommand(const COperationCommand& command, const CliArgs& args) {
  COperationArgs parsed;
  if (!Parse(command, args, parsed)) return Usage(command);
  GetTerminalMessageBox().SetAssumeYes(parsed.bYes);

  const CDiskChoice disk = ResolveDiskArgument(parsed.strDisk);
  if (disk.nDiskNumber < 0) {
    std::fprintf(stderr, "vodrak-cli %s: %s: %s\n", command.pszName, PrintableText(parsed.strDisk).c_str(),
                 disk.strProblem.c_str());
    return EXIT_USAGE;
  }
  std::fprintf(stderr, "vodrak-cli %s: %s\n", command.pszName,
               DescribeTarget(parsed.strDisk, disk, command.pszActs).c_str());
  COperation op;
  Decision decision = Decision::Refused;
  {
    CMeasuringHost measuring;
    const COperationInput in{disk.nDiskNumber, disk.nDiskSize, "", parsed.strImage, &measuring};
    decision = command.pfnCheck(in, op);
  }
  if (decision == Decision::Declined) return EXIT_CANCELLED;
  if (decision == Decision::Refused) return EXIT_FAILED;

  std::string strDigest;
  EngineEnd end = EngineEnd::NotStarted;
  {
    CTerminalHost host;
    end = RunOperation(op, disk.nDiskNumber, disk.strVolume, parsed.bUnprotect, &host, strDigest);
    host.Finish();
  }
  if (end == EngineEnd::NotStarted) ExplainNotStarted(op);
  if (end == EngineEnd::Completed && !strDigest.empty() && PrintToStandardOutput(strDigest + "\n") != EXIT_COMPLETED)
    return EXIT_FAILED;
  return ExitStatusOf(end);
}
