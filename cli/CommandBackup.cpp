#include "cli/OperationCommand.h"

// vodrak-cli backup DISK IMAGE: copies the disk into the image and prints
// the digest of the data copied; --bmap writes a block map of the blocks in
// use beside it, --used-only reads only those blocks.
int RunBackupCommand(const CliArgs& args) {
  return RunOperationCommand({"backup", "DISK IMAGE", true, "is read", false, CheckBackup, false, true}, args);
}
