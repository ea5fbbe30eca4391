#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "imagefile/ImageFormat.h"

class CCompressedInput;
class CFileOutput;
class CImageDecoder;
class CImageEncoder;
struct CImageToWrite;

// What the program knows of one image format, besides the first bytes that
// tell it (DetectImageFormat): its name, the file name ending Backup writes
// it under, and how it is read and written. A new format is a decoder and
// an encoder of its own and one row of the registry; a format that is read
// but not written has no ending and no encoder, so that no name ever gets
// it as a raw image.
struct CImageFormatRow {
  ImageFormat format;
  const char* pszName;    // "zstd"
  const char* pszEnding;  // ".zst", matched in any case; none for raw, which every other name gets
  std::unique_ptr<CImageDecoder> (*pfnMakeDecoder)(CCompressedInput& input);
  std::unique_ptr<CImageEncoder> (*pfnMakeEncoder)(CFileOutput& output, const CImageToWrite& image);
};

const CImageFormatRow& ImageFormatRow(ImageFormat format);

// The format Backup writes to strPath, told by its name's ending (.zst,
// .xz, .gz, .bz2, .zip, any case); raw for a name that does not end like a
// compressed file. Empty when the name ends like a compressed file or
// archive that would not be what the file holds (.7z, .lz4, .lzma, .tar,
// card.tar.gz, ...): such a name gets no image at all.
std::optional<ImageFormat> WrittenImageFormat(const std::string& strPath);

// The compressed formats Backup writes and their endings, in the
// registry's order: "zstd (.zst), xz (.xz), gzip (.gz), ...".
std::string WrittenFormats();
