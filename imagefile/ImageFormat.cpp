#include "imagefile/ImageFormat.h"

#include <cstring>

namespace {

struct Magic {
  ImageFormat format;
  const char* pszBytes;
  std::size_t nBytes;
};

// A zip archive starts with a local file header, or with the end record
// alone when it is empty (refused later, as holding no file).
constexpr Magic MAGICS[] = {
    {ImageFormat::Xz, "\xFD" "7zXZ\x00", 6},
    {ImageFormat::Zstd, "\x28\xB5\x2F\xFD", 4},
    {ImageFormat::Gzip, "\x1F\x8B", 2},
    {ImageFormat::Bzip2, "BZh", 3},
    {ImageFormat::Zip, "PK\x03\x04", 4},
    {ImageFormat::Zip, "PK\x05\x06", 4},
};

}  // namespace

ImageFormat DetectImageFormat(const std::uint8_t* pData, std::size_t nBytes) {
  for (const Magic& magic : MAGICS) {
    if (nBytes >= magic.nBytes && std::memcmp(pData, magic.pszBytes, magic.nBytes) == 0) return magic.format;
  }
  return ImageFormat::Raw;
}
