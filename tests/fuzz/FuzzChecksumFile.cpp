// Feeds each input, as a published checksum file, to its reader
// (imagefile/ChecksumFile): once for a list of names, once for a file named
// after the image, where a bare digest counts; and as the signed text the
// OpenPGP engine gives back from a clearsigned file, which is read whole.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "imagefile/ChecksumFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nBytes) {
  const std::string_view text(reinterpret_cast<const char*>(pData), nBytes);
  FindListedDigests(text, "card.img.xz", false);
  FindListedDigests(text, "card.img.xz", true);
  FindListedDigestsInSignedText(text, "card.img.xz", false);
  return 0;
}
