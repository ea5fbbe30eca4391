#pragma once
#include <sys/types.h>

#include <string>

#include "device/DeviceSeam.h"

// The Linux back end's second way to a device: what the user's own rights
// refused (EACCES, EPERM) is asked of udisks2, which polkit may allow after a
// password prompt. Each answer is kept for the thread that asked, so that
// the caller can say why a request failed. Only the Linux back end uses these.

// Opens /dev/strName with nFlags through udisks2 after the direct open was
// refused with nRefused; returns 0 with fd set, or the error to report.
int OpenThroughRightsService(const std::string& strName, int nFlags, int nRefused, int& fd);

// Unmounts the file system of dev through udisks2 after the direct unmount
// was refused with nRefused; returns 0 or the error to report.
int UnmountThroughRightsService(dev_t dev, int nRefused);

// The answer to this thread's first refused request since
// ForgetRightsOutcome, or else to its last granted one.
void ForgetRightsOutcome();
RightsOutcome ThreadRightsOutcome();
