// Feeds each input, as an executable file, to the reader of the version
// record that --version and the about dialog show (app/Version): the ELF
// header, the section table and the section names, and the record.
#include <cstddef>
#include <cstdint>

#include "app/Version.h"
#include "tests/fuzz/FuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nBytes) {
  static CFuzzInputFile file;
  GetVersionStringOf(file.Hold(pData, nBytes));
  return 0;
}
