#include "device/DeviceSeam.h"

#include <cstdio>
#include <cstdlib>

namespace {

DeviceSeam* g_pSystemSeam = nullptr;
DeviceSeam* g_pSeam = nullptr;

}  // namespace

DeviceSeam& GetDeviceSeam() {
  if (g_pSeam) return *g_pSeam;
  if (g_pSystemSeam) return *g_pSystemSeam;
  // A program that reaches for a disk before it installed its back end is
  // broken; no disk or file may be touched through a guess.
  std::fputs("vodrak: no device back end was installed\n", stderr);
  std::abort();
}

void SetDeviceSeam(DeviceSeam* pSeam) { g_pSeam = pSeam; }

void SetSystemDeviceSeam(DeviceSeam& seam) { g_pSystemSeam = &seam; }
