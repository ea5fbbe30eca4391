#pragma once
#include <sys/types.h>

#include <string>

#include "device/DeviceSeam.h"

// Requests to the udisks2 service on the system bus, for the disks and
// volumes that the user's own rights do not reach. udisks2 asks polkit, which
// may show a password prompt; each request therefore waits as long as a
// person may take. During an operation the device requests are carried by a
// helper thread while the front end is served, so the window keeps painting
// and the terminal answers. Only the Linux back end uses these.
//
// strName is the block device's kernel name and dev its device number; the
// service's object for the name must carry that number, so that a name that
// passed to another device meanwhile is never acted on. nUnhelped is the
// error of the refused request, returned when the service cannot help.

// Opens the device through Block.OpenDevice: mode "rw" when nFlags asks for
// writing, else "r", with the rest of nFlags (O_EXCL, O_CLOEXEC, ...) as the
// service's flags. On success fd is a descriptor of our own (close-on-exec).
RightsOutcome UdisksOpenDevice(const std::string& strName, dev_t dev, int nFlags, int nUnhelped,
                               int& fd);

// Powers the drive that holds the whole disk strName off (Drive.PowerOff),
// or ejects its medium where the drive can only eject (Drive.Eject). A disk
// without a drive object (a loop device), or a drive that can do neither,
// is refused with ENOTSUP and the reason in words.
RightsOutcome UdisksPowerOff(const std::string& strName, dev_t dev);

// Unmounts the device's file system through Filesystem.Unmount.
RightsOutcome UdisksUnmount(const std::string& strName, dev_t dev, int nUnhelped);
