/*
 * Runs the backup, restore and verify commands from one command description. RunOperationCommand
 * parses the words and resolves one disk, handing several to RunSeveralDisksCommand. It refuses
 * protected disks and runs the command's check under a measuring host. It then prepares the
 * checksum and block map, and runs the operation on a thread while a terminal host serves its
 * channel. Afterwards the Explain helpers say on standard error why it ended as it did, the digest
 * goes to standard output, and ExitStatusOf and ReportChecksum set the exit status.
 */
#include "cli/OperationCommand.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "app/FormatText.h"
#include "app/PrintableText.h"
#include "cli/DiskArgument.h"
#include "cli/MeasuringHost.h"
#include "cli/OptionSplit.h"
#include "cli/PublishedCheck.h"
#include "cli/StandardOutput.h"
#include "cli/TerminalHost.h"
#include "cli/TerminalMessageBox.h"
#include "imaging/engines/BlockMapChoice.h"
#include "imaging/engines/BlockMapNotes.h"
#include "imaging/engines/CardRemoval.h"
#include "imaging/engines/DifferenceText.h"
#include "imaging/engines/DiskOutcomeText.h"
#include "imaging/engines/ShortRestore.h"
#include "device/DiskDevice.h"
#include "imagefile/ImageReader.h"
#include "imaging/run/Caption.h"
#include "imaging/run/OperationRun.h"
#include "imaging/run/RunChannel.h"
#include "imaging/run/RunThread.h"
#include "imaging/run/TransferFrame.h"

namespace {

bool IsRestore(const COperationCommand& command) { return std::string_view(command.pszName) == "restore"; }

int Usage(const COperationCommand& command) {
  // Disk-first commands take exactly one disk and no checksum files, so those parts of the usage
  // are left out.
  std::fprintf(stderr, "usage: vodrak-cli %s %s%s [--yes] [--unprotect]%s%s%s%s\n", command.pszName, command.pszUsage,
               command.bDiskFirst ? "" : " [DISK...]",
               command.bDiskFirst ? "" : " [--sums FILE] [--keyring FILE]",
               command.bBlockMaps ? " [--bmap FILE | --no-bmap]" : "", command.bMakesBlockMaps ? " [--bmap | --used-only]" : "",
               IsRestore(command) ? " [--eject]" : "");
  return EXIT_USAGE;
}

// Takes "--bmap FILE" (or "--bmap=FILE") out of args, before "--"; the
// other words are left to be split. False when FILE is missing or given twice.
bool TakeBlockMapOption(CliArgs& args, COperationArgs& parsed) {
  // The scan stops at "--", so a file named --bmap after it stays an operand.
  for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
    std::string strFile;
    std::size_t nWords = 1;
    if (args[i] == "--bmap") {
      // "--bmap" as the last word, or followed by an empty word, is an error.
      if (i + 1 >= args.size() || args[i + 1].empty()) return false;
      strFile = args[i + 1];
      nWords = 2;
    } else if (args[i].rfind("--bmap=", 0) == 0) {
      strFile = args[i].substr(7);
      if (strFile.empty()) return false;
    } else {
      continue;
    }
    if (!parsed.strBlockMap.empty()) return false;
    parsed.strBlockMap = strFile;
    // Example: {"--bmap", "m.bmap", "img", "sdb"} loses its first two words; --i wraps the
    // unsigned index so that the next pass rereads position 0.
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i + nWords));
    --i;
  }
  return true;
}

bool Parse(const COperationCommand& command, const CliArgs& given, COperationArgs& parsed) {
  CliArgs args = given;
  // For a command that makes maps instead, --bmap is left as a plain flag for the loop below.
  if (command.bBlockMaps && !TakeBlockMapOption(args, parsed)) return false;
  // --sums and --keyring take a value only for commands whose image comes first.
  const CSplitArgs split = SplitOptions(args, command.bDiskFirst ? CliArgs{} : CliArgs{"--sums", "--keyring"});
  if (const auto it = split.values.find("--sums"); it != split.values.end()) parsed.strSums = it->second;
  if (const auto it = split.values.find("--keyring"); it != split.values.end()) parsed.strKeyring = it->second;
  for (const std::string& strOption : split.options) {
    if (strOption == "--yes") {
      parsed.bYes = true;
    } else if (strOption == "--unprotect") {
      parsed.bUnprotect = true;
    } else if (strOption == "--no-bmap" && command.bBlockMaps) {
      parsed.bNoBlockMap = true;
    } else if (strOption == "--eject" && IsRestore(command)) {
      parsed.bEject = true;
    } else if (strOption == "--bmap" && command.bMakesBlockMaps) {
      parsed.bWriteBlockMap = true;
    } else if (strOption == "--used-only" && command.bMakesBlockMaps) {
      parsed.bUsedOnly = true;
    } else {
      std::fprintf(stderr, "vodrak-cli %s: unknown option '%s'\n", command.pszName, strOption.c_str());
      return false;
    }
  }
  // A named map together with --no-bmap is a usage error.
  if (parsed.bNoBlockMap && !parsed.strBlockMap.empty()) return false;
  const CliArgs& positional = split.operands;
  // Restore and Verify take one image and one or more disks.
  if (positional.size() < 2 || (command.bDiskFirst && positional.size() != 2)) return false;
  // Disk-first: "backup sdb out.img" gives disk sdb and image out.img; otherwise the first operand
  // is the image and the rest are disks.
  parsed.strImage = positional[command.bDiskFirst ? 1 : 0];
  if (command.bDiskFirst)
    parsed.disks = {positional[0]};
  else
    parsed.disks.assign(positional.begin() + 1, positional.end());
  return true;
}

// The block map a Restore or Verify keeps to: the one named, else one found
// beside the image unless --no-bmap (ChooseBlockMap). A map that is damaged
// or made for another image is refused with its reason before the disk is
// opened. False when refused.
bool TakeBlockMap(const COperationCommand& command, const COperationArgs& parsed, COperation& op) {
  if (!command.bBlockMaps) return true;
  // The last argument asks for a search beside the image unless --no-bmap was given.
  BlockMapChoice choice = ChooseBlockMap(op, parsed.strBlockMap, !parsed.bNoBlockMap);
  if (!choice.strReason.empty()) {
    std::fprintf(stderr, "vodrak-cli %s: %s\n", command.pszName,
                 BlockMapRefusalText(PrintableText(choice.strPath), choice.strReason).c_str());
    return false;
  }
  if (!choice.pMap) return true;
  std::fprintf(stderr, "vodrak-cli %s: %s\n", command.pszName,
               BlockMapUseText(PrintableText(choice.strPath), *choice.pMap).c_str());
  std::fprintf(stderr, "vodrak-cli %s: %s\n", command.pszName,
               BlockMapScopeText(op.nKind == COperation::Restore).c_str());
  // The map moves into op only after its use and scope have been printed.
  op.pBlockMap = std::move(choice.pMap);
  return true;
}

// Backup with a block map: what is read and what the digest is of, before
// the run (the disk's volumes are unmounted for it).
void TellBackupMap(const COperationCommand& command, const COperationArgs& parsed, COperation& op) {
  // --used-only implies writing the map.
  op.bWriteBlockMap = parsed.bWriteBlockMap || parsed.bUsedOnly;
  op.bUsedOnly = parsed.bUsedOnly;
  if (!op.bWriteBlockMap) return;
  std::fprintf(stderr, "vodrak-cli %s: the disk's volumes are unmounted, and the blocks their file systems use are mapped\n",
               command.pszName);
  if (op.bUsedOnly)
    std::fprintf(stderr,
                 "vodrak-cli %s: only the mapped blocks are read; the image holds zeros elsewhere, and the digest is "
                 "the MD5 of the mapped ranges, one after the other\n",
                 command.pszName);
}

// Why partitions were mapped whole, and, once the map is written, what it
// maps.
void ExplainBackupMap(const COperationCommand& command, const COperation& op, const RunOutcome& outcome,
                      std::uint64_t nDiskBytes) {
  if (!op.bWriteBlockMap) return;
  // Notes are printed whatever the end; the summary of the written map only after a completed run.
  for (const std::string& strNote : outcome.mapNotes)
    std::fprintf(stderr, "vodrak-cli %s: %s\n", command.pszName, PrintableText(strNote).c_str());
  if (outcome.eEnd != EngineEnd::Completed) return;
  std::fprintf(stderr, "vodrak-cli %s: %s\n", command.pszName,
               BlockMapUseText(PrintableText(op.strImagePath + ".bmap"), outcome.nMappedBytes, nDiskBytes).c_str());
}

}  // namespace

// Declined counts as cancelled, exit 3; every end not named here is a failure.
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

void ExplainMissingImage(const COperationCommand& command, const std::string& strImage) {
  // Skipped for commands that read no image, and for image arguments FillValueOf gives a
  // non-negative value for.
  if (!command.bReadsImage || FillValueOf(strImage) >= 0) return;
  DeviceSeam& seam = GetDeviceSeam();
  FileStatus status;
  int nError = seam.GetFileStatus(strImage, status);
  // A successful status call on an absent file is reported as ENOENT; an existing file gives no
  // line.
  if (nError == 0 && !status.bExists) nError = ENOENT;
  if (nError == 0) return;
  std::fprintf(stderr, "vodrak-cli %s: %s: %s\n", command.pszName, PrintableText(strImage).c_str(),
               SystemErrorText(seam, nError).c_str());
}

namespace {

// The window shows nothing when the image cannot be opened; a terminal user
// deserves a word, with the system's reason where there is one.
void ExplainNotStarted(const COperation& op, const RunOutcome& outcome) {
  // A fill reads no image file, so there is nothing to explain.
  if (op.nKind == COperation::Fill) return;
  const char* pszWhat = op.nKind == COperation::Backup ? "the image file could not be created"
                                                       : "the image file could not be opened";
  std::string strReason = outcome.strReason;
  // The outcome's own reason wins, and the system text for nError is the fallback; with neither,
  // only what failed is printed.
  if (strReason.empty() && outcome.nError != 0) strReason = SystemErrorText(GetDeviceSeam(), outcome.nError);
  if (strReason.empty()) {
    std::fprintf(stderr, "vodrak-cli: %s: %s\n", PrintableText(op.strImagePath).c_str(), pszWhat);
    return;
  }
  std::fprintf(stderr, "vodrak-cli: %s: %s: %s\n", PrintableText(op.strImagePath).c_str(), pszWhat, strReason.c_str());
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

// Where the first difference lies, then whether the disk or the way to it
// is at fault, as reading that place again showed.
void ExplainDifference(const COperationCommand& command, const RunOutcome& outcome) {
  // Only an outcome with a known first differing byte is explained.
  if (!outcome.nFirstDifference) return;
  std::string strWhere = FormatText("sector %llu", static_cast<unsigned long long>(outcome.nDifferenceSector));
  // On a partitioned disk the sector is placed in a volume, or outside all of them.
  if (outcome.bPartitioned)
    strWhere += outcome.strDifferenceVolume.empty() ? ", outside every volume"
                                                    : ", volume " + PrintableText(outcome.strDifferenceVolume);
  std::fprintf(stderr, "vodrak-cli %s: first difference at byte %llu (%s)\n", command.pszName,
               static_cast<unsigned long long>(*outcome.nFirstDifference), strWhere.c_str());
  const std::string strVerdict = DifferenceVerdictText(outcome, GetDeviceSeam());
  if (!strVerdict.empty()) std::fprintf(stderr, "vodrak-cli %s: %s\n", command.pszName, strVerdict.c_str());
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
      // A refusal without an error code prints nothing more here.
      if (outcome.nError != 0)
        std::fprintf(stderr, "vodrak-cli %s: %s: %s\n", command.pszName, PrintableText(strDisk).c_str(),
                     SystemErrorText(GetDeviceSeam(), outcome.nError).c_str());
      return;
    case EngineEnd::Failed: {
      // Names the device argument for disk errors and the image path otherwise.
      const std::string strWhere = outcome.eSide == RunSide::Disk ? strDisk : op.strImagePath;
      std::fprintf(stderr, "vodrak-cli %s: %s (%s): %s at byte %llu\n", command.pszName, SideName(outcome.eSide),
                   PrintableText(strWhere).c_str(), ReasonOf(GetDeviceSeam(), outcome).c_str(),
                   static_cast<unsigned long long>(outcome.nOffset));
      return;
    }
    case EngineEnd::Mismatch:
      ExplainDifference(command, outcome);
      return;
    default:
      return;
  }
}

}  // namespace

int RunOperationCommand(const COperationCommand& command, const CliArgs& args) {
  COperationArgs parsed;
  if (!Parse(command, args, parsed)) return Usage(command);
  // Set before any check can ask, so that --yes is in force for every question that follows.
  GetTerminalMessageBox().SetAssumeYes(parsed.bYes);

  if (parsed.disks.size() > 1) return RunSeveralDisksCommand(command, parsed);

  const std::string& strDisk = parsed.disks.front();
  const CDiskChoice disk = ResolveDiskArgument(strDisk);
  // A disk that cannot be resolved is a usage error, exit status 2.
  if (disk.nDiskNumber < 0) {
    std::fprintf(stderr, "vodrak-cli %s: %s: %s\n", command.pszName, PrintableText(strDisk).c_str(),
                 disk.strProblem.c_str());
    return EXIT_USAGE;
  }
  std::fprintf(stderr, "vodrak-cli %s: %s\n", command.pszName,
               DescribeTarget(strDisk, disk, command.pszActs).c_str());
  // A disk the list already refuses (a fixed disk without --unprotect) is
  // refused before any question about the image or the disk is asked.
  if (const DiskRefusal refusal = DiskDevice().RefusalBeforeOpen(disk.nDiskNumber, 1, parsed.bUnprotect);
      refusal != DiskRefusal::None) {
    // Only a Fixed refusal gets the --unprotect hint; any refusal ends with EXIT_FAILED.
    if (refusal == DiskRefusal::Fixed)
      std::fprintf(stderr, "vodrak-cli %s: --unprotect accepts fixed disks\n", command.pszName);
    return EXIT_FAILED;
  }
  COperation op;
  Decision decision = Decision::Refused;
  {
    // The measuring host lives only through the check, so its destructor closes its status line
    // before the run's host starts.
    CMeasuringHost measuring;
    const COperationInput in{disk.nDiskNumber, disk.nDiskSize, "", parsed.strImage, &measuring};
    decision = command.pfnCheck(in, op);
  }
  // Declined exits with 3 and Refused with 1 after explaining a missing image; any other decision
  // goes on.
  if (decision == Decision::Declined) return EXIT_CANCELLED;
  if (decision == Decision::Refused) {
    ExplainMissingImage(command, parsed.strImage);
    return EXIT_FAILED;
  }
  // A fill has no image, Backup none to check yet.
  CPublishedCheck check;
  // Only Restore and Verify have an image to compare with a published checksum; Backup and fills
  // skip it.
  if (op.nKind == COperation::Restore || op.nKind == COperation::Verify) {
    check = PrepareChecksum(command.pszName, parsed.strSums, parsed.strKeyring, op.strImagePath);
    if (check.bRefused) return EXIT_FAILED;
    op.bStoredFileMd5 = check.WantsStoredMd5();
  }
  // A refused block map stops the command here, before the run opens the disk.
  if (!TakeBlockMap(command, parsed, op)) return EXIT_FAILED;
  TellBackupMap(command, parsed, op);

  RunOutcome outcome;
  {
    CTerminalHost host;
    CRunChannel channel(host);
    {
      CRunThread run(channel, [&] {
        // outcome is captured by reference and read only after both blocks close.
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
  ExplainOutcome(command, strDisk, op, outcome);
  // For a run that LeavesCardToRemove accepts, the removal text, with --eject passed along, is
  // printed.
  if (LeavesCardToRemove(op, outcome)) {
    bool bRefused = false;
    const std::string strText = CardRemovalText(GetDeviceSeam(), disk.nDiskNumber, parsed.bEject, bRefused);
    std::fprintf(stderr, "vodrak-cli %s: %s\n", command.pszName, strText.c_str());
  }
  if (const std::string strShort = ShortRestoreText(op, outcome); !strShort.empty())
    std::fprintf(stderr, "vodrak-cli restore: %s\n", strShort.c_str());
  ExplainBackupMap(command, op, outcome, disk.nDiskSize);
  const std::string& strDigest = outcome.strDigest;
  // A completed run whose digest cannot be written to standard output exits with 1.
  int nStatus = ExitStatusOf(outcome.eEnd);
  if (outcome.eEnd == EngineEnd::Completed && !strDigest.empty() &&
      PrintToStandardOutput(strDigest + "\n") != EXIT_COMPLETED)
    nStatus = EXIT_FAILED;
  // ReportChecksum receives that status and its result is the exit status; check stays empty for
  // Backup and fills.
  return ReportChecksum(check, op.strImagePath, outcome, nStatus);
}
