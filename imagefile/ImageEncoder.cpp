#include "imagefile/ImageEncoder.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::size_t ZERO_PIECE = 1u << 20;
constexpr std::array<std::uint8_t, ZERO_PIECE> ZEROS{};

}  // namespace

// A compressor turns long runs of zeros into a few bytes; they are handed to
// it in pieces of one small buffer that never changes.
int CImageEncoder::Zeros(std::uint64_t nBytes) {
  while (nBytes > 0) {
    const auto nPiece = static_cast<std::size_t>(std::min<std::uint64_t>(nBytes, ZERO_PIECE));
    if (const int nError = Encode(ZEROS.data(), nPiece); nError != 0) return nError;
    nBytes -= nPiece;
  }
  return 0;
}
