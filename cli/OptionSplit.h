#pragma once
#include <map>
#include <string>

#include "cli/Commands.h"

// The words after a command's name, split the usual way: a word that begins
// with '-' (other than "-" alone) is an option, every other word an operand,
// in order. "--" ends the options: each word after it is an operand, even one
// that begins with '-' (vodrak-cli md5 -- -odd-name.vrk). An option of
// valued takes a value, as the next word or after '=' (--sums FILE,
// --sums=FILE); one without its value is kept as an option, so that the
// caller reports it.
struct CSplitArgs {
  CliArgs options;
  CliArgs operands;
  std::map<std::string, std::string> values;
};

CSplitArgs SplitOptions(const CliArgs& args, const CliArgs& valued = {});
