/*
 * Splits a command's words in one pass into options, operands and option values, keeping each list
 * in the order given.
 */
#include "cli/OptionSplit.h"

#include <algorithm>

CSplitArgs SplitOptions(const CliArgs& args, const CliArgs& valued) {
  CSplitArgs split;
  bool bOptionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& strArg = args[i];
    // A lone "-" is shorter than two characters, so it counts as an operand.
    if (bOptionsEnded || strArg.size() < 2 || strArg[0] != '-') {
      split.operands.push_back(strArg);
      continue;
    }
    if (strArg == "--") {
      bOptionsEnded = true;
      continue;
    }
    const std::size_t nEquals = strArg.find('=');
    const std::string strName = strArg.substr(0, nEquals);
    // Only the part before '=' is matched against valued, so --sums=FILE is found as --sums, while
    // an unknown option is kept whole, '=' and all.
    if (std::find(valued.begin(), valued.end(), strName) == valued.end()) {
      split.options.push_back(strArg);
    } else if (nEquals != std::string::npos) {
      split.values[strName] = strArg.substr(nEquals + 1);
    } else if (i + 1 < args.size()) {
      split.values[strName] = args[++i];
    } else {
      split.options.push_back(strArg);
    }
  }
  return split;
}
