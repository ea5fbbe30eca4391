/*
 * Compresses image data into a gzip stream with zlib's deflate and appends the output to a
 * CFileOutput. Encode hands input over in slices and Finish drains the stream; both call Step,
 * which runs one deflate call into a 1 MiB buffer and appends what it produced. A failed setup is
 * kept and returned as ENOMEM or EIO from the first Step. Finish belongs after the last Encode,
 * and zlib's state is freed only when setup succeeded.
 */
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "imagefile/ImageEncoder.h"

namespace {

constexpr std::size_t OUT_BUFFER = 1 << 20;

// gzip at gzip's own default level. zlib compresses on one core.
class CGzipEncoder : public CImageEncoder {
public:
  explicit CGzipEncoder(CFileOutput& output) : m_output(output), m_buffer(OUT_BUFFER) {
    // 16 + 15: a gzip wrapper, the largest window.
    m_nInitError = deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  }
  ~CGzipEncoder() override {
    if (m_nInitError == Z_OK) deflateEnd(&m_stream);
  }
  CGzipEncoder(const CGzipEncoder&) = delete;
  CGzipEncoder& operator=(const CGzipEncoder&) = delete;

  int Encode(const std::uint8_t* pData, std::size_t nBytes) override {
    while (nBytes > 0) {
      // zlib counts in 32 bits.
      const uInt nPart = static_cast<uInt>(std::min<std::size_t>(nBytes, 1u << 30));
      m_stream.next_in = const_cast<Bytef*>(pData);
      m_stream.avail_in = nPart;
      // Each Step fills at most one buffer, so deflate may leave input unread; repeat until the
      // slice is taken.
      while (m_stream.avail_in > 0) {
        if (const int nError = Step(Z_NO_FLUSH); nError != 0) return nError;
      }
      pData += nPart;
      nBytes -= nPart;
    }
    return 0;
  }

  int Finish() override {
    m_stream.avail_in = 0;
    while (!m_bEnded) {
      if (const int nError = Step(Z_FINISH); nError != 0) return nError;
    }
    return 0;
  }

private:
  int Step(int nFlush) {
    if (m_nInitError != Z_OK) return m_nInitError == Z_MEM_ERROR ? ENOMEM : EIO;
    m_stream.next_out = m_buffer.data();
    m_stream.avail_out = static_cast<uInt>(m_buffer.size());
    const int nResult = deflate(&m_stream, nFlush);
    // Z_BUF_ERROR only means no progress this call.
    if (nResult == Z_STREAM_END) m_bEnded = true;
    else if (nResult != Z_OK && nResult != Z_BUF_ERROR) return EIO;
    const std::size_t nOut = m_buffer.size() - m_stream.avail_out;
    return nOut == 0 ? 0 : m_output.Append(m_buffer.data(), nOut);
  }

  CFileOutput& m_output;
  z_stream m_stream{};
  int m_nInitError = Z_OK;
  bool m_bEnded = false;
  std::vector<std::uint8_t> m_buffer;
};

}  // namespace

std::unique_ptr<CImageEncoder> MakeGzipEncoder(CFileOutput& output) { return std::make_unique<CGzipEncoder>(output); }
