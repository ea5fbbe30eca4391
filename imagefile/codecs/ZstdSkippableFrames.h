#pragma once
#include <cstdint>

#include "imagefile/CompressedInput.h"
#include "imagefile/ImageFailure.h"

// zstd's skippable frames hold no image: 8 bytes of header (a magic from
// 0x184D2A50 to 0x184D2A5F and the length of what follows, 4 bytes each,
// little-endian), then that many bytes for whoever wrote them. pzstd puts
// one before every frame; other tools add notes in them anywhere.

// Steps nOffset over the skippable frames that start there, each by its own
// header. nOffset may end past the file's end when the last one is cut short.
ImageFailure StepOverZstdSkippableFrames(CCompressedInput& input, std::uint64_t& nOffset);

// bZstd true when the file starts with skippable frames and what follows
// them is a zstd frame or the file's end: pzstd's files, and zstd's with a
// note in front. Any other file is told by its first bytes alone.
ImageFailure IsZstdBehindSkippableFrames(CCompressedInput& input, bool& bZstd);
