#include <bzlib.h>

#include <algorithm>

#include "imagefile/ImageDecoder.h"

namespace {

// bzip2: streams follow each other as bzip2 -dc (and pbzip2's output) has
// them, each checked against its CRCs; zeros after the last one are
// allowed. The size is not stored, so it is found by decoding once.
class CBzip2Decoder : public CImageDecoder {
public:
  explicit CBzip2Decoder(CCompressedInput& input) : m_input(input) {}
  ~CBzip2Decoder() override { End(); }
  CBzip2Decoder(const CBzip2Decoder&) = delete;
  CBzip2Decoder& operator=(const CBzip2Decoder&) = delete;

  ImageFailure StoredSize(std::optional<std::uint64_t>& nBytes) override {
    nBytes.reset();
    return {};
  }

  ImageFailure Start() override {
    m_input.Seek(0);
    m_bEnded = false;
    m_bPadding = false;
    return Begin();
  }

  ImageFailure Decode(std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) override {
    nDone = 0;
    ImageFailure failure;
    while (!m_bEnded && nDone < nBytes) {
      const std::uint8_t* pIn = nullptr;
      std::size_t nHeld = 0;
      if (failure = m_input.Peek(pIn, nHeld); failure.Failed()) break;
      if (!m_bOpen) {
        failure = NextStream(pIn, nHeld);
        if (failure.Failed()) break;
        continue;
      }
      // libbz2 counts in 32 bits.
      const unsigned nOut = static_cast<unsigned>(std::min<std::size_t>(nBytes - nDone, 1u << 30));
      m_stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(pIn));
      m_stream.avail_in = static_cast<unsigned>(nHeld);
      m_stream.next_out = reinterpret_cast<char*>(pData + nDone);
      m_stream.avail_out = nOut;
      const int nResult = BZ2_bzDecompress(&m_stream);
      m_input.Consume(nHeld - m_stream.avail_in);
      const unsigned nMade = nOut - m_stream.avail_out;
      nDone += nMade;
      if (nResult == BZ_STREAM_END) {
        End();
      } else if (nResult == BZ_MEM_ERROR) {
        failure = MakeImageFailure(ImageProblem::OutOfMemory, "bzip2: out of memory");
        break;
      } else if (nResult != BZ_OK) {
        failure = MakeImageFailure(ImageProblem::Damaged, "bzip2: data integrity error");
        break;
      } else if (nHeld == 0 && nMade == 0) {
        failure = MakeImageFailure(ImageProblem::Truncated, "bzip2: unexpected end of file");
        break;
      }
    }
    return failure;
  }

private:
  ImageFailure Begin() {
    End();
    m_stream = bz_stream{};
    if (BZ2_bzDecompressInit(&m_stream, 0, 0) != BZ_OK)
      return MakeImageFailure(ImageProblem::OutOfMemory, "bzip2: out of memory");
    m_bOpen = true;
    return {};
  }

  // After a stream: the file's end, another stream, or zero padding to the
  // end; pIn holds the nHeld bytes at hand.
  ImageFailure NextStream(const std::uint8_t* pIn, std::size_t nHeld) {
    if (nHeld == 0) {
      m_bEnded = true;
      return {};
    }
    if (pIn[0] == 0) {
      if (std::any_of(pIn, pIn + nHeld, [](std::uint8_t b) { return b != 0; }))
        return MakeImageFailure(ImageProblem::Damaged, "bzip2: trailing garbage");
      m_input.Consume(nHeld);
      m_bPadding = true;
      return {};
    }
    // Padding, once begun, runs to the end.
    if (m_bPadding) return MakeImageFailure(ImageProblem::Damaged, "bzip2: trailing garbage");
    return Begin();
  }

  void End() {
    if (m_bOpen) BZ2_bzDecompressEnd(&m_stream);
    m_bOpen = false;
  }

  CCompressedInput& m_input;
  bz_stream m_stream{};
  bool m_bOpen = false;
  bool m_bPadding = false;
  bool m_bEnded = false;
};

}  // namespace

std::unique_ptr<CImageDecoder> MakeBzip2Decoder(CCompressedInput& input) {
  return std::make_unique<CBzip2Decoder>(input);
}
