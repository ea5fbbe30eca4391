#include "device/DeviceSeam.h"

#include "device/LinuxDeviceSeam.h"

namespace {

LinuxDeviceSeam g_linuxSeam;
DeviceSeam* g_pSeam = &g_linuxSeam;

}  // namespace

DeviceSeam& GetDeviceSeam() { return *g_pSeam; }

void SetDeviceSeam(DeviceSeam* pSeam) { g_pSeam = pSeam ? pSeam : &g_linuxSeam; }
