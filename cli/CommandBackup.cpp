#include "cli/OperationCommand.h"

// vodrak-cli backup DISK IMAGE: copies the disk into the image and prints
// the digest of the data copied.
int RunBackupCommand(const CliArgs& args) {
  return RunOperationCommand({"backup", "DISK IMAGE", true, "is read", false, CheckBackup}, args);
}
