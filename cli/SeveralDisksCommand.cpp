#include <cstdio>
#include <string>
#include <vector>

#include "app/FormatText.h"
#include "app/MessageBox.h"
#include "app/Messages.h"
#include "app/PrintableText.h"
#include "cli/DiskArgument.h"
#include "cli/MeasuringHost.h"
#include "cli/OperationCommand.h"
#include "cli/PublishedCheck.h"
#include "cli/StandardOutput.h"
#include "cli/TerminalHost.h"
#include "device/DiskDevice.h"
#include "imagefile/ImageReader.h"
#include "imaging/engines/BlockMapChoice.h"
#include "imaging/engines/CardRemoval.h"
#include "imaging/engines/DiskOutcomeText.h"
#include "imaging/run/Caption.h"
#include "imaging/run/OperationRun.h"
#include "imaging/run/RunChannel.h"
#include "imaging/run/RunThread.h"

// `restore` and `verify` with several DISKs: every disk resolved, described
// and checked as for one, one question naming them all, one run that reads
// the image once, then one line per disk.
namespace {

struct CNamedDisk {
  std::string strArgument;  // as given on the command line
  CDiskChoice choice;
};

// Each DISK found, and none named twice (a volume stands for its whole disk,
// so a volume and its own disk are the same). False after saying why.
bool ResolveDisks(const COperationCommand& command, const COperationArgs& parsed, std::vector<CNamedDisk>& disks) {
  for (const std::string& strArgument : parsed.disks) {
    CNamedDisk disk{strArgument, ResolveDiskArgument(strArgument)};
    if (disk.choice.nDiskNumber < 0) {
      std::fprintf(stderr, "vodrak-cli %s: %s: %s\n", command.pszName, PrintableText(strArgument).c_str(),
                   disk.choice.strProblem.c_str());
      return false;
    }
    for (const CNamedDisk& earlier : disks) {
      if (earlier.choice.nDiskNumber != disk.choice.nDiskNumber) continue;
      std::fprintf(stderr, "vodrak-cli %s: %s and %s are the same disk\n", command.pszName,
                   PrintableText(earlier.strArgument).c_str(), PrintableText(strArgument).c_str());
      return false;
    }
    disks.push_back(std::move(disk));
  }
  return true;
}

// The command's checks and size questions for each disk in turn, with the
// image opened once; then one question that names every disk.
Decision CheckDisks(const COperationCommand& command, const COperationArgs& parsed,
                    const std::vector<CNamedDisk>& disks, COperation& op) {
  for (const CNamedDisk& disk : disks) {
    CMeasuringHost measuring;
    COperationInput in{disk.choice.nDiskNumber, disk.choice.nDiskSize, "", parsed.strImage, &measuring};
    in.bConfirm = false;
    if (const Decision decision = command.pfnCheck(in, op); decision != Decision::GoOn) return decision;
  }
  std::string strQuestion =
      op.nKind == COperation::Verify ? LoadMessage(138, "VERIFY_INFO") : LoadMessage(119, "START_INFO");
  for (const CNamedDisk& disk : disks) strQuestion.append("\n").append(PrintableText(disk.strArgument));
  return VodrakMessageBox(strQuestion, MB_YESNO | MB_ICONEXCLAMATION) == IDYES ? Decision::GoOn : Decision::Declined;
}

// A block map keeps one disk's run to its ranges; with several disks the
// whole image is written or compared. One named is a usage error; one
// found beside the image is left, and the user told so.
bool PassOverBlockMap(const COperationCommand& command, const COperationArgs& parsed, const COperation& op) {
  if (!command.bBlockMaps || parsed.bNoBlockMap || op.nKind == COperation::Fill) return true;
  if (!parsed.strBlockMap.empty()) {
    std::fprintf(stderr, "vodrak-cli %s: --bmap is used with one disk only\n", command.pszName);
    return false;
  }
  const BlockMapChoice choice = ChooseBlockMap(op, "", true);
  if (choice.pMap || !choice.strReason.empty())
    std::fprintf(stderr, "vodrak-cli %s: block map %s is used with one disk only: the whole image is %s\n",
                 command.pszName, PrintableText(choice.strPath).c_str(),
                 op.nKind == COperation::Verify ? "compared" : "written");
  return true;
}

// Exit status of the run on all disks: 0 only when every disk completed
// (Verify: matched), 3 when cancelled or declined, else 1.
int ExitStatusOfAll(const std::vector<RunOutcome>& outcomes) {
  int nStatus = EXIT_COMPLETED;
  for (const RunOutcome& outcome : outcomes) {
    const int nDisk = ExitStatusOf(outcome.eEnd);
    if (nDisk == EXIT_CANCELLED) return EXIT_CANCELLED;
    if (nDisk != EXIT_COMPLETED) nStatus = EXIT_FAILED;
  }
  return nStatus;
}

}  // namespace

int RunSeveralDisksCommand(const COperationCommand& command, const COperationArgs& parsed) {
  std::vector<CNamedDisk> disks;
  if (!ResolveDisks(command, parsed, disks)) return EXIT_USAGE;
  for (const CNamedDisk& disk : disks)
    std::fprintf(stderr, "vodrak-cli %s: %s\n", command.pszName,
                 DescribeTarget(disk.strArgument, disk.choice, command.pszActs).c_str());
  for (const CNamedDisk& disk : disks) {
    const DiskRefusal refusal = DiskDevice().RefusalBeforeOpen(disk.choice.nDiskNumber, 1, parsed.bUnprotect);
    if (refusal == DiskRefusal::None) continue;
    if (refusal == DiskRefusal::Fixed)
      std::fprintf(stderr, "vodrak-cli %s: %s: --unprotect accepts fixed disks\n", command.pszName,
                   PrintableText(disk.strArgument).c_str());
    return EXIT_FAILED;
  }
  COperation op;
  const Decision decision = CheckDisks(command, parsed, disks, op);
  if (decision == Decision::Declined) return EXIT_CANCELLED;
  if (decision == Decision::Refused) {
    ExplainMissingImage(command, parsed.strImage);
    return EXIT_FAILED;
  }
  CPublishedCheck check;
  if (op.nKind != COperation::Fill) {
    check = PrepareChecksum(command.pszName, parsed.strSums, parsed.strKeyring, op.strImagePath);
    if (check.bRefused) return EXIT_FAILED;
    op.bStoredFileMd5 = check.WantsStoredMd5();
  }
  if (!PassOverBlockMap(command, parsed, op)) return EXIT_USAGE;

  std::vector<CRunDisk> runDisks;
  for (const CNamedDisk& disk : disks) runDisks.push_back({disk.choice.nDiskNumber, disk.choice.strVolume});
  std::vector<RunOutcome> outcomes;
  {
    CTerminalHost host;
    CRunChannel channel(host);
    {
      CRunThread run(channel, [&] { outcomes = RunOperationOnDisks(op, runDisks, parsed.bUnprotect, &channel); });
      host.Serve(channel);
    }
    host.Finish();
  }
  outcomes.resize(disks.size());
  for (const UnmountedVolume& volume : GetDeviceSeam().TakeUnmounted())
    std::fprintf(stderr, "vodrak-cli %s: unmounted %s from %s\n", command.pszName,
                 PrintableText(volume.strDevice).c_str(), PrintableText(volume.strMountPoint).c_str());
  std::string strDigests;
  const RunOutcome* pChecked = &outcomes.front();
  for (std::size_t i = 0; i < disks.size(); ++i) {
    const std::string strDisk = PrintableText(disks[i].strArgument);
    std::fprintf(stderr, "vodrak-cli %s: %s: %s\n", command.pszName, strDisk.c_str(),
                 DiskOutcomeText(GetDeviceSeam(), op, outcomes[i]).c_str());
    if (LeavesCardToRemove(op, outcomes[i])) {
      bool bRefused = false;
      const std::string strText =
          CardRemovalText(GetDeviceSeam(), disks[i].choice.nDiskNumber, parsed.bEject, bRefused);
      std::fprintf(stderr, "vodrak-cli %s: %s: %s\n", command.pszName, strDisk.c_str(), strText.c_str());
    }
    if (outcomes[i].eEnd != EngineEnd::Completed || outcomes[i].strDigest.empty()) continue;
    strDigests += outcomes[i].strDigest + "  " + disks[i].strArgument + "\n";
    if (pChecked->eEnd != EngineEnd::Completed) pChecked = &outcomes[i];
  }
  int nStatus = ExitStatusOfAll(outcomes);
  if (!strDigests.empty() && PrintToStandardOutput(strDigests) != EXIT_COMPLETED) nStatus = EXIT_FAILED;
  return ReportChecksum(check, op.strImagePath, *pChecked, nStatus);
}
