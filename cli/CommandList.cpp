#include <cstdio>
#include <vector>

#include "cli/Commands.h"
#include "imaging/DiskAccess.h"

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

  DeviceSeam& seam = GetDeviceSeam();
  const unsigned nRefusedBefore = seam.PermissionRefusals();
  DiskAccess access;
  std::vector<CDiskinfo> list;
  access.EnumerateDisks(list, nMode);
  for (const CDiskinfo& entry : list) std::printf("%s\n", entry.m_strLabel.c_str());
  std::fflush(stdout);

  // A disk the process may not open is silently left out of the list; say
  // why, or an empty list looks like "no disks".
  if (seam.PermissionRefusals() != nRefusedBefore)
    std::fputs("vodrak-cli: some disks could not be opened for lack of permission; raw disks "
               "need root or membership of the 'disk' group\n",
               stderr);
  return EXIT_COMPLETED;
}
