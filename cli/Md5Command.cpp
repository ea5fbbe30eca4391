/*
 * Implements the md5 and sha256 commands. The arguments are split and the image is checked,
 * including one trial open that detects an image in use. Next the published checksum is prepared.
 * DiskAccess then digests the image on a run thread while a terminal host serves its progress
 * channel, and the outcome decides what is printed and the exit status.
 */
#include <cerrno>
#include <cstdio>

#include "app/MessageBox.h"
#include "app/Messages.h"
#include "cli/Commands.h"
#include "cli/OptionSplit.h"
#include "cli/PublishedCheck.h"
#include "cli/StandardOutput.h"
#include "cli/TerminalHost.h"
#include "device/DeviceSeam.h"
#include "imaging/engines/DiskAccess.h"
#include "imaging/run/RunChannel.h"
#include "imaging/run/RunThread.h"
#include "imaging/engines/OperationChecks.h"

namespace {

// Prints the path and reason on standard error and yields EXIT_FAILED.
int Refuse(const std::string& strPath, const std::string& strReason) {
  std::fprintf(stderr, "vodrak-cli: %s: %s\n", strPath.c_str(), strReason.c_str());
  return EXIT_FAILED;
}

// The checks of the MD5 command, with a reason for each refusal that the
// engine itself would only answer with 0. Restore and Verify refuse what is
// no image file with the same words.
int CheckImageFile(const std::string& strPath) {
  DeviceSeam& seam = GetDeviceSeam();
  FileStatus status;
  if (const int nError = seam.GetFileStatus(strPath, status); nError != 0)
    return Refuse(strPath, seam.ErrorText(nError));
  // A missing file shows the message box first, then the system's reason for ENOENT.
  if (!status.bExists) {
    VodrakMessageBox(LoadMessage(114, "SELECT_TARGET_FILE_INFO"), MB_OK);
    return Refuse(strPath, seam.ErrorText(ENOENT));
  }
  if (CheckImageToRead(strPath) != Decision::GoOn) return EXIT_FAILED;
  OsHandle hFile = NO_HANDLE;
  const int nError = seam.OpenFile(strPath, FileMode::ReadExisting, hFile);
  // EWOULDBLOCK is reported as the image being in use; a successful open is only a probe and is
  // closed at once.
  if (nError == EWOULDBLOCK) return Refuse(strPath, LoadMessage(149, "IMAGE_IN_USE"));
  if (nError != 0) return Refuse(strPath, seam.ErrorText(nError));
  seam.Close(hFile);
  return EXIT_COMPLETED;
}

// md5 and sha256: the digest of the decoded image on standard output, and
// the published checksum's result on standard error.
int RunDigestCommand(const char* pszName, const CliArgs& args) {
  const CSplitArgs split = SplitOptions(args, {"--sums", "--keyring"});
  // An unknown option is named first, then followed by the same usage line that a wrong operand
  // count gets.
  if (!split.options.empty()) {
    std::fprintf(stderr, "vodrak-cli %s: unknown option '%s' (-- before a name that begins with '-')\n", pszName,
                 split.options.front().c_str());
  }
  if (!split.options.empty() || split.operands.size() != 1) {
    std::fprintf(stderr, "usage: vodrak-cli %s [--sums FILE] [--keyring FILE] [--] IMAGE\n", pszName);
    return EXIT_USAGE;
  }
  const std::string& strPath = split.operands[0];
  if (const int nStatus = CheckImageFile(strPath); nStatus != EXIT_COMPLETED) return nStatus;
  const auto itSums = split.values.find("--sums");
  const auto itKeyring = split.values.find("--keyring");
  // Prepared before the run, so a refused sums file or keyring stops the command before any
  // reading.
  const CPublishedCheck check =
      PrepareChecksum(pszName, itSums == split.values.end() ? "" : itSums->second,
                      itKeyring == split.values.end() ? "" : itKeyring->second, strPath);
  if (check.bRefused) return EXIT_FAILED;
  const bool bSha256 = std::string(pszName) == "sha256";

  RunOutcome outcome;
  {
    CTerminalHost host;
    CRunChannel channel(host);
    {
      // The lambda captures by reference; outcome is written inside it and read only after both
      // blocks have closed.
      CRunThread run(channel, [&] {
        DiskAccess disk;
        disk.m_pProgress = &channel;
        disk.m_bStoredFileMd5 = check.WantsStoredMd5();
        std::string strDigest;
        disk.DigestFile(strPath, strDigest);
        outcome = disk.Outcome();
      });
      host.Serve(channel);
    }
    host.Finish();
  }
  if (outcome.eEnd == EngineEnd::Completed) {
    // md5 prints outcome.strDigest, sha256 the separate SHA-256 field of the same run.
    const std::string& strDigest = bSha256 ? outcome.strImageSha256 : outcome.strDigest;
    // ReportChecksum gets the status of printing the digest, and its result is the exit status.
    return ReportChecksum(check, strPath, outcome, PrintToStandardOutput(strDigest + "\n"));
  }
  if (outcome.eEnd == EngineEnd::Cancelled) return EXIT_CANCELLED;
  if (!outcome.strReason.empty()) return Refuse(strPath, outcome.strReason);
  return Refuse(strPath, "could not be read to its end");
}

}  // namespace

int RunMd5Command(const CliArgs& args) { return RunDigestCommand("md5", args); }

int RunSha256Command(const CliArgs& args) { return RunDigestCommand("sha256", args); }
