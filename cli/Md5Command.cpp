#include <cerrno>
#include <cstdio>

#include "app/MessageBox.h"
#include "app/Messages.h"
#include "cli/Commands.h"
#include "cli/OptionSplit.h"
#include "cli/StandardOutput.h"
#include "cli/TerminalHost.h"
#include "device/DeviceSeam.h"
#include "imaging/engines/DiskAccess.h"
#include "imaging/run/RunChannel.h"
#include "imaging/run/RunThread.h"
#include "imaging/engines/OperationChecks.h"

namespace {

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
  if (!status.bExists) {
    VodrakMessageBox(LoadMessage(114, "SELECT_TARGET_FILE_INFO"), MB_OK);
    return Refuse(strPath, seam.ErrorText(ENOENT));
  }
  if (CheckImageToRead(strPath) != Decision::GoOn) return EXIT_FAILED;
  OsHandle hFile = NO_HANDLE;
  const int nError = seam.OpenFile(strPath, FileMode::ReadExisting, hFile);
  if (nError == EWOULDBLOCK) return Refuse(strPath, LoadMessage(149, "IMAGE_IN_USE"));
  if (nError != 0) return Refuse(strPath, seam.ErrorText(nError));
  seam.Close(hFile);
  return EXIT_COMPLETED;
}

}  // namespace

int RunMd5Command(const CliArgs& args) {
  const CSplitArgs split = SplitOptions(args);
  if (!split.options.empty()) {
    std::fprintf(stderr, "vodrak-cli md5: unknown option '%s' (-- before a name that begins with '-')\n",
                 split.options.front().c_str());
  }
  if (!split.options.empty() || split.operands.size() != 1) {
    std::fputs("usage: vodrak-cli md5 [--] IMAGE\n", stderr);
    return EXIT_USAGE;
  }
  const std::string& strPath = split.operands[0];
  if (const int nStatus = CheckImageFile(strPath); nStatus != EXIT_COMPLETED) return nStatus;

  RunOutcome outcome;
  {
    CTerminalHost host;
    CRunChannel channel(host);
    {
      CRunThread run(channel, [&] {
        DiskAccess disk;
        disk.m_pProgress = &channel;
        std::string strDigest;
        disk.DigestFile(strPath, strDigest);
        outcome = disk.Outcome();
      });
      host.Serve(channel);
    }
    host.Finish();
  }
  if (outcome.eEnd == EngineEnd::Completed) return PrintToStandardOutput(outcome.strDigest + "\n");
  if (outcome.eEnd == EngineEnd::Cancelled) return EXIT_CANCELLED;
  if (!outcome.strReason.empty()) return Refuse(strPath, outcome.strReason);
  return Refuse(strPath, "could not be read to its end");
}
