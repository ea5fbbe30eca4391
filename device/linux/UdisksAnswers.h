#pragma once
#include <string>

#include "device/DeviceSeam.h"

// What the udisks2 client makes of the service's answers. No bus is needed
// here, so all of it can be tried without one.

// Whether an open or unmount refused with nError is worth asking udisks2
// for: only a refusal for lack of rights is.
bool NeedsRightsService(int nError);

// The object udisks2 publishes for the block device with kernel name
// strName: bytes other than letters and digits are written as _xx in hex, as
// udisks2 names them ("dm-0" is .../block_devices/dm_2d0).
std::string UdisksBlockPath(const std::string& strName);

// The outcome of a failed call: pszName and pszMessage are the D-Bus error's
// name and text (either may be null), nError the errno the bus library
// returned. nUnhelped is the error of the request udisks2 was asked to do
// instead; it stands when the service could not help at all.
RightsOutcome RightsOutcomeOfError(const char* pszName, const char* pszMessage, int nError,
                                   int nUnhelped);
