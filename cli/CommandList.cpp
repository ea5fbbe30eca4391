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

  // The list opens no device, so a user without rights to the disks sees the
  // same list as root; the rights are checked when an operation opens one.
  DiskAccess access;
  std::vector<CDiskinfo> list;
  access.EnumerateDisks(list, nMode);
  std::string strLabels;
  for (const CDiskinfo& entry : list) strLabels += entry.m_strLabel + "\n";
  return PrintToStandardOutput(strLabels);
}
