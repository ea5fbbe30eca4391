#pragma once
#include "cli/Commands.h"

// The words after a command's name, split the usual way: a word that begins
// with '-' (other than "-" alone) is an option, every other word an operand,
// in order. "--" ends the options: each word after it is an operand, even one
// that begins with '-' (vodrak-cli md5 -- -odd-name.vrk).
struct CSplitArgs {
  CliArgs options;
  CliArgs operands;
};

CSplitArgs SplitOptions(const CliArgs& args);
