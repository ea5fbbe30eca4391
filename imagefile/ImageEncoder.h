#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "imagefile/FileOutput.h"

// One format's way from the image to the bytes of its file. Each call
// returns 0 or an errno-style code: the system's own when writing the file
// failed, ENOMEM when the compressor could not get its memory, EIO for any
// other failure of the compressor.
class CImageEncoder {
public:
  virtual ~CImageEncoder() = default;
  virtual int Encode(const std::uint8_t* pData, std::size_t nBytes) = 0;
  // nBytes of zeros, as Encode of that many would store them.
  virtual int Zeros(std::uint64_t nBytes);
  // Writes whatever the encoder still holds and the format's ending.
  virtual int Finish() = 0;
};

// What an encoder may need to know of the image it writes.
struct CImageToWrite {
  std::string strPath;           // the image file's path
  std::uint64_t nExpectedBytes;  // the image's whole size when known beforehand (0 if not)
};

// zstd records nExpectedBytes in its frame headers so that a reader knows
// the size without decoding; a zip archive names its one entry after the
// image file: its name without the ending .zip.
std::unique_ptr<CImageEncoder> MakeSparseRawEncoder(CFileOutput& output);
std::unique_ptr<CImageEncoder> MakeZstdEncoder(CFileOutput& output, std::uint64_t nExpectedBytes);
std::unique_ptr<CImageEncoder> MakeXzEncoder(CFileOutput& output);
std::unique_ptr<CImageEncoder> MakeGzipEncoder(CFileOutput& output);
std::unique_ptr<CImageEncoder> MakeBzip2Encoder(CFileOutput& output);
std::unique_ptr<CImageEncoder> MakeZipEncoder(CFileOutput& output, const std::string& strImagePath);
