// Feeds each input, as the help file the settings name, to the reader of
// the about dialog's help text (app/HelpText).
#include <cstddef>
#include <cstdint>

#include "app/HelpText.h"
#include "tests/fuzz/FuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nBytes) {
  static CFuzzInputFile file;
  ReadHelpFile(file.Hold(pData, nBytes));
  return 0;
}
