#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/Commands.h"
#include "cli/ListOutput.h"
#include "cli/OptionSplit.h"
#include "cli/StandardOutput.h"
#include "imaging/engines/DiskAccess.h"

namespace {

struct ListOptions {
  int nMode = 0;
  bool bJson = false;
  bool bWatch = false;
};

// The list opens no device to find the disks, so a user without rights to
// them sees the same disks as root; only the volume labels need rights to
// read, and are missing without them.
// An empty list also says why on standard error, so that a user who sees
// nothing learns that fixed disks were left out; standard output stays what
// scripts read.
std::string ListNow(const ListOptions& options) {
  DiskAccess access;
  std::vector<CDiskinfo> list;
  access.EnumerateDisks(list, options.nMode);
  if (list.empty())
    std::fputs(options.nMode == 0
                   ? "vodrak-cli list: no removable disk is present; --all lists fixed disks too\n"
                   : "vodrak-cli list: no disk is present\n",
               stderr);
  return options.bJson ? ListJson(list) : ListText(list);
}

// Prints the list, then again each time it changes, until a signal ends
// the process. Each listing after the first is preceded by an empty line.
int Watch(const ListOptions& options) {
  std::unique_ptr<DiskWatcher> pWatcher = GetDeviceSeam().WatchDisks();
  if (!pWatcher) {
    std::fputs("vodrak-cli list: the system gives no notice of disks that come and go\n", stderr);
    return EXIT_FAILED;
  }
  std::string strShown = ListNow(options);
  if (const int nStatus = PrintToStandardOutput(strShown); nStatus != EXIT_COMPLETED) return nStatus;
  for (;;) {
    pollfd waiting{pWatcher->Fd(), POLLIN, 0};
    if (::poll(&waiting, 1, -1) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "vodrak-cli list: waiting for disks: %s\n", std::strerror(errno));
      return EXIT_FAILED;
    }
    if (!pWatcher->ChangesPending()) continue;
    const std::string strNow = ListNow(options);
    if (strNow == strShown) continue;
    strShown = strNow;
    if (const int nStatus = PrintToStandardOutput("\n" + strShown); nStatus != EXIT_COMPLETED) return nStatus;
  }
}

}  // namespace

// vodrak-cli list [--all] [--json] [--watch]: the disk list, one entry a
// line, in the order the chooser shows it. --all lists fixed disks too, as
// the protection switch does in the window.
int RunListCommand(const CliArgs& args) {
  const CSplitArgs split = SplitOptions(args);
  CliArgs unknown = split.operands;
  ListOptions options;
  for (const std::string& strOption : split.options) {
    if (strOption == "--all")
      options.nMode = 1;
    else if (strOption == "--json")
      options.bJson = true;
    else if (strOption == "--watch")
      options.bWatch = true;
    else
      unknown.push_back(strOption);
  }
  if (!unknown.empty()) {
    std::fprintf(stderr,
                 "vodrak-cli list: unknown argument '%s'\nusage: vodrak-cli list [--all] [--json] [--watch]\n",
                 unknown.front().c_str());
    return EXIT_USAGE;
  }
  if (options.bWatch) return Watch(options);
  return PrintToStandardOutput(ListNow(options));
}
