#include "imagefile/ImageFormatRegistry.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "imagefile/ImageDecoder.h"
#include "imagefile/ImageEncoder.h"

namespace {

// In the order a refused name lists the formats written; raw, which every
// other name gets, last.
const CImageFormatRow FORMATS[] = {
    {ImageFormat::Zstd, "zstd", ".zst", &MakeZstdDecoder,
     [](CFileOutput& output, const CImageToWrite& image) { return MakeZstdEncoder(output, image.nExpectedBytes); }},
    {ImageFormat::Xz, "xz", ".xz", &MakeXzDecoder,
     [](CFileOutput& output, const CImageToWrite&) { return MakeXzEncoder(output); }},
    {ImageFormat::Gzip, "gzip", ".gz", &MakeGzipDecoder,
     [](CFileOutput& output, const CImageToWrite&) { return MakeGzipEncoder(output); }},
    {ImageFormat::Bzip2, "bzip2", ".bz2", &MakeBzip2Decoder,
     [](CFileOutput& output, const CImageToWrite&) { return MakeBzip2Encoder(output); }},
    {ImageFormat::Zip, "zip", ".zip", &MakeZipDecoder,
     [](CFileOutput& output, const CImageToWrite& image) { return MakeZipEncoder(output, image.strPath); }},
    {ImageFormat::Raw, "raw", nullptr, &MakeRawDecoder,
     [](CFileOutput& output, const CImageToWrite&) { return MakeSparseRawEncoder(output); }},
};

// Endings of compressed files and archives that this program does not
// write: an image under such a name would not be what its name says.
constexpr const char* OTHER_COMPRESSED_ENDINGS[] = {
    ".7z",  ".arj", ".br",  ".bz",   ".cab", ".cpio", ".lz",  ".lz4", ".lzma", ".lzo", ".rar", ".sz",
    ".tar", ".taz", ".tb2", ".tbz",  ".tbz2", ".tgz", ".tlz", ".txz", ".tzst", ".z",   ".zstd", ".zz",
};

bool EndsWith(const std::string& strText, const char* pszEnd) {
  const std::size_t nEnd = std::strlen(pszEnd);
  if (strText.size() < nEnd) return false;
  return std::equal(strText.end() - static_cast<std::ptrdiff_t>(nEnd), strText.end(), pszEnd,
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool EndsLikeACompressedFile(const std::string& strName) {
  for (const CImageFormatRow& row : FORMATS) {
    if (row.pszEnding && EndsWith(strName, row.pszEnding)) return true;
  }
  return std::any_of(std::begin(OTHER_COMPRESSED_ENDINGS), std::end(OTHER_COMPRESSED_ENDINGS),
                     [&](const char* pszEnding) { return EndsWith(strName, pszEnding); });
}

}  // namespace

const CImageFormatRow& ImageFormatRow(ImageFormat format) {
  for (const CImageFormatRow& row : FORMATS) {
    if (row.format == format) return row;
  }
  return FORMATS[std::size(FORMATS) - 1];
}

std::optional<ImageFormat> WrittenImageFormat(const std::string& strPath) {
  ImageFormat format = ImageFormat::Raw;
  std::string strImageName = strPath;
  for (const CImageFormatRow& row : FORMATS) {
    if (row.pszEnding && EndsWith(strPath, row.pszEnding)) {
      format = row.format;
      strImageName.resize(strPath.size() - std::strlen(row.pszEnding));
      break;
    }
  }
  // What the file holds once decompressed is a raw image, whatever its
  // name: card.img.gz is a gzip image, card.tar.gz and card.7z would lie.
  if (EndsLikeACompressedFile(strImageName)) return std::nullopt;
  return format;
}

std::string WrittenFormats() {
  std::string strFormats;
  for (const CImageFormatRow& row : FORMATS) {
    if (!row.pszEnding) continue;
    if (!strFormats.empty()) strFormats += ", ";
    strFormats = strFormats + row.pszName + " (" + row.pszEnding + ")";
  }
  return strFormats;
}
