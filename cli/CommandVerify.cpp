#include "cli/OperationCommand.h"

// vodrak-cli verify IMAGE DISK: compares the image with the disk; exit
// status 0 only when they match.
int RunVerifyCommand(const CliArgs& args) {
  return RunOperationCommand({"verify", "IMAGE DISK", false, "is read", true, CheckVerify, true}, args);
}
