#include "cli/OperationCommand.h"

// vodrak-cli verify IMAGE DISK [DISK...]: compares the image with each disk;
// exit status 0 only when every disk matches.
int RunVerifyCommand(const CliArgs& args) {
  return RunOperationCommand({"verify", "IMAGE DISK", false, "is read", true, CheckVerify, true}, args);
}
