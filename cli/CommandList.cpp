#include <cstdio>
#include <vector>

#include "cli/Commands.h"
#include "cli/OptionSplit.h"
#include "cli/StandardOutput.h"
#include "imaging/DiskAccess.h"

// vodrak-cli list [--all]: the labels of the disk list, one a line, in the
// order the chooser shows them. --all lists fixed disks too, as the
// protection switch does in the window.
int RunListCommand(const CliArgs& args) {
  const CSplitArgs split = SplitOptions(args);
  CliArgs unknown = split.operands;
  int nMode = 0;
  for (const std::string& strOption : split.options) {
    if (strOption == "--all")
      nMode = 1;
    else
      unknown.push_back(strOption);
  }
  if (!unknown.empty()) {
    std::fprintf(stderr, "vodrak-cli list: unknown argument '%s'\nusage: vodrak-cli list [--all]\n",
                 unknown.front().c_str());
    return EXIT_USAGE;
  }

  DeviceSeam& seam = GetDeviceSeam();
  const unsigned nRefusedBefore = seam.PermissionRefusals();
  DiskAccess access;
  std::vector<CDiskinfo> list;
  access.EnumerateDisks(list, nMode);
  std::string strLabels;
  for (const CDiskinfo& entry : list) strLabels += entry.m_strLabel + "\n";
  const int nStatus = PrintToStandardOutput(strLabels);

  // A disk the process may not open is silently left out of the list; say
  // why, or an empty list looks like "no disks".
  if (seam.PermissionRefusals() != nRefusedBefore)
    std::fputs("vodrak-cli: some disks could not be opened for lack of permission; raw disks "
               "need root or membership of the 'disk' group\n",
               stderr);
  return nStatus;
}
