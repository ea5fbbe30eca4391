/*
 * Walks zstd skippable frames forward from an offset by reading each 8-byte header and adding its
 * length. IsZstdBehindSkippableFrames runs this walk from the file's start to decide whether the
 * frames lead to a zstd frame or to the file's end.
 */
#include "imagefile/codecs/ZstdSkippableFrames.h"

#include <zstd.h>

#include "imagefile/LittleEndian.h"

namespace {

constexpr std::size_t HEADER_BYTES = 8;  // the magic and the length

}  // namespace

ImageFailure StepOverZstdSkippableFrames(CCompressedInput& input, std::uint64_t& nOffset) {
  while (nOffset < input.FileBytes()) {
    std::uint8_t header[HEADER_BYTES];
    std::size_t nRead = 0;
    if (ImageFailure failure = input.ReadAt(nOffset, header, sizeof header, nRead); failure.Failed())
      return failure;
    // Fewer than 8 bytes remain, which is not a whole header, so the walk stops at this offset.
    if (nRead < sizeof header) return {};
    if ((Le32(header) & ZSTD_MAGIC_SKIPPABLE_MASK) != ZSTD_MAGIC_SKIPPABLE_START) return {};
    // The length is 32 bits and the offset lies within a file: no wrap.
    nOffset += HEADER_BYTES + Le32(header + 4);
  }
  return {};
}

ImageFailure IsZstdBehindSkippableFrames(CCompressedInput& input, bool& bZstd) {
  bZstd = false;
  std::uint64_t nOffset = 0;
  if (ImageFailure failure = StepOverZstdSkippableFrames(input, nOffset); failure.Failed()) return failure;
  // No skippable frame at the start, so bZstd stays false.
  if (nOffset == 0) return {};
  // Only skippable frames were found, the last possibly cut short, and this still counts as zstd.
  if (nOffset >= input.FileBytes()) {
    bZstd = true;
    return {};
  }
  std::uint8_t magic[4];
  std::size_t nRead = 0;
  if (ImageFailure failure = input.ReadAt(nOffset, magic, sizeof magic, nRead); failure.Failed()) return failure;
  bZstd = nRead == sizeof magic && Le32(magic) == ZSTD_MAGICNUMBER;
  return {};
}
