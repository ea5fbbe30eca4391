#include <cstdio>
#include <vector>

#include "cli/Commands.h"
#include "device/DiskAccess.h"

// vodrak-cli list [--all]: the labels of the disk list, one a line, in the
// order the chooser shows them. --all lists fixed disks too, as the
// protection switch does in the window.
int RunListCommand(const CliArgs& args) {
  int nMode = 0;
  for (const std::string& strArg : args) {
    if (strArg != "--all") {
      std::fprintf(stderr, "vodrak-cli list: unknown argument '%s'\nusage: vodrak-cli list [--all]\n",
                   strArg.c_str());
      return EXIT_USAGE;
    }
    nMode = 1;
  }

  // The list opens no device, so a user without rights to the disks sees the
  // same list as root; the rights are checked when an operation opens one.
  DiskAccess access;
  std::vector<CDiskinfo> list;
  access.EnumerateDisks(list, nMode);
  for (const CDiskinfo& entry : list) std::printf("%s\n", entry.m_strLabel.c_str());
  std::fflush(stdout);
  return EXIT_COMPLETED;
}
