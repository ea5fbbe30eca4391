#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "imagefile/CompressedInput.h"
#include "imagefile/ImageFailure.h"
#include "imagefile/ImageFormat.h"

// The most memory the headers of an image file may make its decoder take
// (windows, dictionaries, frames held whole), whatever they claim: a file
// that needs more is decoded in a way that needs less, or refused.
constexpr std::uint64_t DECODER_MEMORY_BYTES = 256 << 20;

// One format's way from the bytes of an image file to the image they hold.
// A decoder reads its file through the CCompressedInput it was made with.
class CImageDecoder {
public:
  virtual ~CImageDecoder() = default;

  // The image's size as the file records it (xz index, zstd frame headers,
  // zip directory), exact to the byte. Empty when the file does not record
  // it reliably, or its record cannot be read: the size is then found by
  // decoding the image once, which also finds where a damaged file breaks.
  virtual ImageFailure StoredSize(std::optional<std::uint64_t>& nBytes) = 0;
  // Back to the image's first byte.
  virtual ImageFailure Start() = 0;
  // Up to nBytes of the image from where the last call ended; fewer only at
  // the image's end, and nDone is 0 only there. On failure nDone still tells
  // what was delivered before the data broke.
  virtual ImageFailure Decode(std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) = 0;
  // Moves on by nBytes (within the image) without reading them, where the
  // format allows it (a raw image); false when they must be decoded.
  virtual bool Skip(std::uint64_t) { return false; }
};

std::unique_ptr<CImageDecoder> MakeRawDecoder(CCompressedInput& input);
std::unique_ptr<CImageDecoder> MakeXzDecoder(CCompressedInput& input);
std::unique_ptr<CImageDecoder> MakeZstdDecoder(CCompressedInput& input);
std::unique_ptr<CImageDecoder> MakeGzipDecoder(CCompressedInput& input);
std::unique_ptr<CImageDecoder> MakeBzip2Decoder(CCompressedInput& input);
std::unique_ptr<CImageDecoder> MakeZipDecoder(CCompressedInput& input);
