// Feeds each input, as the properties udev keeps of a disk and a volume
// ("NAME=value" lines), to what the disk list makes of them
// (device/UdevProperties): vendor, model, serial and bus, with udev's \x
// escapes decoded, and a volume's label and file-system type. Those values
// come from the device itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/linux/UdevProperties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nBytes) {
  const UdevPropertyMap properties =
      ParseUdevProperties(std::string(reinterpret_cast<const char*>(pData), nBytes));
  DiskDetailsFromProperties(properties);
  VolumeLabelFromProperties("sdb1", properties);
  return 0;
}
