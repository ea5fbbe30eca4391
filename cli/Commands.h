#pragma once
#include <string>
#include <vector>

// The commands of vodrak-cli. Each receives the arguments after its name and
// returns the exit status. A new command is one declaration here and one
// entry in the table of cli/main.cpp.

enum : int {
  EXIT_COMPLETED = 0,  // Verify: the data match
  EXIT_FAILED = 1,     // failed, refused or not matched
  EXIT_USAGE = 2,
  EXIT_CANCELLED = 3,  // cancelled, or a question answered No
};

using CliArgs = std::vector<std::string>;

int RunListCommand(const CliArgs& args);
int RunMd5Command(const CliArgs& args);
int RunSha256Command(const CliArgs& args);
int RunBackupCommand(const CliArgs& args);
int RunRestoreCommand(const CliArgs& args);
int RunVerifyCommand(const CliArgs& args);
