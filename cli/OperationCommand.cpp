#include "cli/OperationCommand.h"

#include <cerrno>
#include <cstdio>

#include "app/PrintableText.h"
#include "cli/DiskArgument.h"
#include "cli/MeasuringHost.h"
#include "cli/OptionSplit.h"
#include "cli/StandardOutput.h"
#include "cli/TerminalHost.h"
#include "cli/TerminalMessageBox.h"
#include "device/DiskDevice.h"
#include "imagefile/ImageReader.h"
#include "imaging/run/Caption.h"
#include "imaging/run/OperationRun.h"
#include "imaging/run/RunChannel.h"
#include "imaging/run/RunThread.h"
#include "imaging/run/TransferFrame.h"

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
// deserves a word, with the system's reason where there is one.
void ExplainNotStarted(const COperation& op, const RunOutcome& outcome) {
  if (op.nKind == COperation::Fill) return;
  const char* pszWhat = op.nKind == COperation::Backup ? "the image file could not be created"
                                                       : "the image file could not be opened";
  std::string strReason = outcome.strReason;
  if (strReason.empty() && outcome.nError != 0) strReason = SystemErrorText(GetDeviceSeam(), outcome.nError);
  if (strReason.empty()) {
    std::fprintf(stderr, "vodrak-cli: %s: %s\n", PrintableText(op.strImagePath).c_str(), pszWhat);
    return;
  }
  std::fprintf(stderr, "vodrak-cli: %s: %s: %s\n", PrintableText(op.strImagePath).c_str(), pszWhat, strReason.c_str());
}

// The window's box for an image that is not there names no file; a terminal
// user is told which name was looked for and the system's reason.
void ExplainMissingImage(const COperationCommand& command, const std::string& strImage) {
  if (!command.bReadsImage || FillValueOf(strImage) >= 0) return;
  DeviceSeam& seam = GetDeviceSeam();
  FileStatus status;
  int nError = seam.GetFileStatus(strImage, status);
  if (nError == 0 && !status.bExists) nError = ENOENT;
  if (nError == 0) return;
  std::fprintf(stderr, "vodrak-cli %s: %s: %s\n", command.pszName, PrintableText(strImage).c_str(),
               SystemErrorText(seam, nError).c_str());
}

// A Restore of an image larger than the disk, agreed to, ends at the disk's
// end: the caption gives the bytes written, this line what was left out.
void ExplainShortRestore(const COperation& op, const RunOutcome& outcome) {
  if (op.nKind != COperation::Restore || outcome.eEnd != EngineEnd::Completed || !op.pImage) return;
  const std::uint64_t nImageSize = op.pImage->Size();
  if (outcome.nDoneBytes >= nImageSize) return;
  std::fprintf(stderr, "vodrak-cli restore: only the first %.1f MB of the image's %.1f MB were written\n",
               Megabytes(outcome.nDoneBytes), Megabytes(nImageSize));
}

const char* SideName(RunSide eSide) {
  switch (eSide) {
    case RunSide::Disk:
      return "the disk";
    case RunSide::Image:
      return "the image file";
    default:
      return "the output";
  }
}

// The caption says that a run failed and how far it got; this line says
// why, in the system's words, and where.
void ExplainOutcome(const COperationCommand& command, const std::string& strDisk, const COperation& op,
                    const RunOutcome& outcome) {
  switch (outcome.eEnd) {
    case EngineEnd::NotStarted:
      ExplainNotStarted(op, outcome);
      return;
    case EngineEnd::Refused:
      if (outcome.nError != 0)
        std::fprintf(stderr, "vodrak-cli %s: %s: %s\n", command.pszName, PrintableText(strDisk).c_str(),
                     SystemErrorText(GetDeviceSeam(), outcome.nError).c_str());
      return;
    case EngineEnd::Failed: {
      const std::string strWhere = outcome.eSide == RunSide::Disk ? strDisk : op.strImagePath;
      std::string strReason = outcome.strReason;
      if (strReason.empty() && outcome.nError != 0) strReason = SystemErrorText(GetDeviceSeam(), outcome.nError);
      if (strReason.empty()) strReason = "failed";
      std::fprintf(stderr, "vodrak-cli %s: %s (%s): %s at byte %llu\n", command.pszName, SideName(outcome.eSide),
                   PrintableText(strWhere).c_str(), strReason.c_str(), static_cast<unsigned long long>(outcome.nOffset));
      return;
    }
    case EngineEnd::Mismatch:
      if (outcome.nFirstDifference)
        std::fprintf(stderr, "vodrak-cli %s: first difference at byte %llu\n", command.pszName,
                     static_cast<unsigned long long>(*outcome.nFirstDifference));
      return;
    default:
      return;
  }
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
  // A disk the list already refuses (a fixed disk without --unprotect) is
  // refused before any question about the image or the disk is asked.
  if (const DiskRefusal refusal = DiskDevice().RefusalBeforeOpen(disk.nDiskNumber, 1, parsed.bUnprotect);
      refusal != DiskRefusal::None) {
    if (refusal == DiskRefusal::Fixed)
      std::fprintf(stderr, "vodrak-cli %s: --unprotect accepts fixed disks\n", command.pszName);
    return EXIT_FAILED;
  }
  COperation op;
  Decision decision = Decision::Refused;
  {
    CMeasuringHost measuring;
    const COperationInput in{disk.nDiskNumber, disk.nDiskSize, "", parsed.strImage, &measuring};
    decision = command.pfnCheck(in, op);
  }
  if (decision == Decision::Declined) return EXIT_CANCELLED;
  if (decision == Decision::Refused) {
    ExplainMissingImage(command, parsed.strImage);
    return EXIT_FAILED;
  }

  RunOutcome outcome;
  {
    CTerminalHost host;
    CRunChannel channel(host);
    {
      CRunThread run(channel, [&] {
        outcome = RunOperation(op, disk.nDiskNumber, disk.strVolume, parsed.bUnprotect, &channel);
      });
      host.Serve(channel);
    }
    host.Finish();
  }
  // The run unmounted the disk's volumes before it wrote; the window leaves
  // that to the desktop, which shows the volumes gone.
  for (const UnmountedVolume& volume : GetDeviceSeam().TakeUnmounted())
    std::fprintf(stderr, "vodrak-cli %s: unmounted %s from %s\n", command.pszName,
                 PrintableText(volume.strDevice).c_str(), PrintableText(volume.strMountPoint).c_str());
  ExplainOutcome(command, parsed.strDisk, op, outcome);
  ExplainShortRestore(op, outcome);
  const std::string& strDigest = outcome.strDigest;
  if (outcome.eEnd == EngineEnd::Completed && !strDigest.empty() &&
      PrintToStandardOutput(strDigest + "\n") != EXIT_COMPLETED)
    return EXIT_FAILED;
  return ExitStatusOf(outcome.eEnd);
}
