#pragma once
#include <cstddef>
#include <cstdint>

// How an image file stores the image: as it is, or compressed.
enum class ImageFormat { Raw, Xz, Zstd, Gzip, Bzip2, Zip };

// Bytes at the start of a file that DetectImageFormat looks at.
constexpr std::size_t IMAGE_MAGIC_BYTES = 6;

// The format of an image to read, told by its first bytes (nBytes of them,
// fewer for a short file), never by its name: a downloaded card.img.xz that
// was renamed is still xz, and a raw image that happens to end in .gz is raw.
ImageFormat DetectImageFormat(const std::uint8_t* pData, std::size_t nBytes);
