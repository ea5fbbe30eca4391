#include "cli/OperationCommand.h"

// vodrak-cli restore IMAGE|00|FF DISK [DISK...]: writes the image onto each
// disk and prints the digest of the data written; 00 and FF fill the disks
// instead.
int RunRestoreCommand(const CliArgs& args) {
  return RunOperationCommand({"restore", "IMAGE|00|FF DISK", false, "is written from its first sector", true,
                              CheckRestore, true}, args);
}
