#include <zlib.h>

#include <algorithm>
#include <string>

#include "imagefile/ImageDecoder.h"

namespace {

// gzip: members follow each other as gzip -dc takes them, each checked
// against its CRC and length; zeros after the last member (padding) are
// allowed, anything else there is damage. The size is not stored (only
// modulo 4 GiB), so it is found by decoding once.
class CGzipDecoder : public CImageDecoder {
public:
  explicit CGzipDecoder(CCompressedInput& input) : m_input(input) {}
  ~CGzipDecoder() override { End(); }
  CGzipDecoder(const CGzipDecoder&) = delete;
  CGzipDecoder& operator=(const CGzipDecoder&) = delete;

  ImageFailure StoredSize(std::optional<std::uint64_t>& nBytes) override {
    nBytes.reset();
    return {};
  }

  ImageFailure Start() override {
    End();
    m_stream = z_stream{};
    // 16 + 15: a gzip wrapper, the largest window.
    if (inflateInit2(&m_stream, 16 + MAX_WBITS) != Z_OK)
      return MakeImageFailure(ImageProblem::OutOfMemory, "gzip: out of memory");
    m_bOpen = true;
    m_bEnded = false;
    m_input.Seek(0);
    return {};
  }

  ImageFailure Decode(std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) override {
    nDone = 0;
    ImageFailure failure;
    while (!m_bEnded && nDone < nBytes) {
      const std::uint8_t* pIn = nullptr;
      std::size_t nHeld = 0;
      if (failure = m_input.Peek(pIn, nHeld); failure.Failed()) break;
      if (m_bMemberEnded) {
        failure = NextMember(pIn, nHeld);
        if (failure.Failed()) break;
        continue;
      }
      // zlib counts in 32 bits.
      const uInt nOut = static_cast<uInt>(std::min<std::size_t>(nBytes - nDone, 1u << 30));
      m_stream.next_in = const_cast<Bytef*>(pIn);
      m_stream.avail_in = static_cast<uInt>(nHeld);
      m_stream.next_out = pData + nDone;
      m_stream.avail_out = nOut;
      const int nResult = inflate(&m_stream, Z_NO_FLUSH);
      m_input.Consume(nHeld - m_stream.avail_in);
      nDone += nOut - m_stream.avail_out;
      if (nResult == Z_STREAM_END) {
        m_bMemberEnded = true;
      } else if (nResult == Z_BUF_ERROR && nHeld == 0) {
        failure = MakeImageFailure(ImageProblem::Truncated, "gzip: unexpected end of file");
        break;
      } else if (nResult == Z_MEM_ERROR) {
        failure = MakeImageFailure(ImageProblem::OutOfMemory, "gzip: out of memory");
        break;
      } else if (nResult != Z_OK && nResult != Z_BUF_ERROR) {
        failure = MakeImageFailure(ImageProblem::Damaged,
                                   std::string("gzip: ") + (m_stream.msg ? m_stream.msg : "invalid compressed data"));
        break;
      }
    }
    return failure;
  }

private:
  // After a member: the file's end, another member, or zero padding to the
  // end; pIn holds the nHeld bytes at hand.
  ImageFailure NextMember(const std::uint8_t* pIn, std::size_t nHeld) {
    if (nHeld == 0) {
      m_bEnded = true;
      return {};
    }
    if (pIn[0] == 0) {
      const std::size_t nZeros = static_cast<std::size_t>(std::find_if(pIn, pIn + nHeld, [](std::uint8_t b) {
                                                            return b != 0;
                                                          }) - pIn);
      if (nZeros < nHeld) return MakeImageFailure(ImageProblem::Damaged, "gzip: trailing garbage");
      m_input.Consume(nZeros);
      m_bPadding = true;
      return {};
    }
    // Padding, once begun, runs to the end.
    if (m_bPadding) return MakeImageFailure(ImageProblem::Damaged, "gzip: trailing garbage");
    inflateReset(&m_stream);
    m_bMemberEnded = false;
    return {};
  }

  void End() {
    if (m_bOpen) inflateEnd(&m_stream);
    m_bOpen = false;
    m_bMemberEnded = false;
    m_bPadding = false;
  }

  CCompressedInput& m_input;
  z_stream m_stream{};
  bool m_bOpen = false;
  bool m_bMemberEnded = false;
  bool m_bPadding = false;
  bool m_bEnded = false;
};

}  // namespace

std::unique_ptr<CImageDecoder> MakeGzipDecoder(CCompressedInput& input) {
  return std::make_unique<CGzipDecoder>(input);
}
