#include "imagefile/ImageFormat.h"

#include <algorithm>
#include <cctype>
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

bool EndsWith(const std::string& strText, const char* pszEnd) {
  const std::size_t nEnd = std::strlen(pszEnd);
  if (strText.size() < nEnd) return false;
  return std::equal(strText.end() - static_cast<std::ptrdiff_t>(nEnd), strText.end(), pszEnd,
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

ImageFormat DetectImageFormat(const std::uint8_t* pData, std::size_t nBytes) {
  for (const Magic& magic : MAGICS) {
    if (nBytes >= magic.nBytes && std::memcmp(pData, magic.pszBytes, magic.nBytes) == 0) return magic.format;
  }
  return ImageFormat::Raw;
}

ImageFormat ImageFormatForName(const std::string& strPath) {
  if (EndsWith(strPath, ".zst")) return ImageFormat::Zstd;
  if (EndsWith(strPath, ".xz")) return ImageFormat::Xz;
  if (EndsWith(strPath, ".gz")) return ImageFormat::Gzip;
  return ImageFormat::Raw;
}

const char* ImageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Raw: return "raw";
    case ImageFormat::Xz: return "xz";
    case ImageFormat::Zstd: return "zstd";
    case ImageFormat::Gzip: return "gzip";
    case ImageFormat::Bzip2: return "bzip2";
    case ImageFormat::Zip: return "zip";
  }
  return "raw";
}
