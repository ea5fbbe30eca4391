#include "cli/OptionSplit.h"

CSplitArgs SplitOptions(const CliArgs& args) {
  CSplitArgs split;
  bool bOptionsEnded = false;
  for (const std::string& strArg : args) {
    if (!bOptionsEnded && strArg == "--") {
      bOptionsEnded = true;
    } else if (!bOptionsEnded && strArg.size() > 1 && strArg[0] == '-') {
      split.options.push_back(strArg);
    } else {
      split.operands.push_back(strArg);
    }
  }
  return split;
}
