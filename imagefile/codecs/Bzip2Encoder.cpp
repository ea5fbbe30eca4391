/*
 * Compresses the image into a single bzip2 stream through one 1 MiB output buffer. Encode feeds
 * the input with BZ_RUN, and Finish repeats BZ_FINISH until the stream ends. Each Step appends
 * whatever it produced to the CFileOutput. A failed init is kept, not thrown, and reported by the
 * first Step.
 */
#include <bzlib.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "imagefile/ImageEncoder.h"

namespace {

constexpr std::size_t OUT_BUFFER = 1 << 20;
// bzip2's own default: blocks of 900 kB, the best it compresses.
constexpr int BLOCK_SIZE_100K = 9;

// bzip2 as bzip2 -9 writes it: one stream, checked by its CRCs. libbz2
// compresses on one core.
class CBzip2Encoder : public CImageEncoder {
public:
  explicit CBzip2Encoder(CFileOutput& output) : m_output(output), m_buffer(OUT_BUFFER) {
    m_nInitError = BZ2_bzCompressInit(&m_stream, BLOCK_SIZE_100K, 0, 0);
  }
  ~CBzip2Encoder() override {
    if (m_nInitError == BZ_OK) BZ2_bzCompressEnd(&m_stream);
  }
  CBzip2Encoder(const CBzip2Encoder&) = delete;
  CBzip2Encoder& operator=(const CBzip2Encoder&) = delete;

  int Encode(const std::uint8_t* pData, std::size_t nBytes) override {
    while (nBytes > 0) {
      // libbz2 counts in 32 bits.
      const unsigned nPart = static_cast<unsigned>(std::min<std::size_t>(nBytes, 1u << 30));
      m_stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(pData));
      m_stream.avail_in = nPart;
      // One step can stop when the output buffer fills, so steps repeat until the part has been
      // taken in.
      while (m_stream.avail_in > 0) {
        if (const int nError = Step(BZ_RUN); nError != 0) return nError;
      }
      pData += nPart;
      nBytes -= nPart;
    }
    return 0;
  }

  int Finish() override {
    // From here on no input is given, and each BZ_FINISH step writes out up to 1 MiB until libbz2
    // reports the stream's end.
    m_stream.avail_in = 0;
    while (!m_bEnded) {
      if (const int nError = Step(BZ_FINISH); nError != 0) return nError;
    }
    return 0;
  }

private:
  int Step(int nAction) {
    // A failed init returns ENOMEM when it was out of memory and EIO for anything else.
    if (m_nInitError != BZ_OK) return m_nInitError == BZ_MEM_ERROR ? ENOMEM : EIO;
    m_stream.next_out = reinterpret_cast<char*>(m_buffer.data());
    m_stream.avail_out = static_cast<unsigned>(m_buffer.size());
    const int nResult = BZ2_bzCompress(&m_stream, nAction);
    if (nResult == BZ_STREAM_END) m_bEnded = true;
    else if (nResult != BZ_RUN_OK && nResult != BZ_FINISH_OK) return EIO;
    const std::size_t nOut = m_buffer.size() - m_stream.avail_out;
    return nOut == 0 ? 0 : m_output.Append(m_buffer.data(), nOut);
  }

  CFileOutput& m_output;
  bz_stream m_stream{};
  int m_nInitError = BZ_OK;
  bool m_bEnded = false;
  std::vector<std::uint8_t> m_buffer;
};

}  // namespace

std::unique_ptr<CImageEncoder> MakeBzip2Encoder(CFileOutput& output) {
  return std::make_unique<CBzip2Encoder>(output);
}
