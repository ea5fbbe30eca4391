#include "device/linux/LinuxDeviceSeam.h"

// Installed before main, as the programs install it first thing; a test that
// needs the simulated back end puts it over this one with SetDeviceSeam.
namespace {

[[maybe_unused]] const bool g_bLinuxSeamInstalled = (InstallLinuxDeviceSeam(), true);

}  // namespace
