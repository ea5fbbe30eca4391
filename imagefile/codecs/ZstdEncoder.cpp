#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>
#include <vector>

#include "imagefile/ImageEncoder.h"

namespace {

// Level 3: zstd's own default, fast enough to keep up with a card.
constexpr int ZSTD_IMAGE_LEVEL = 3;
// Independent frames of this much image each, so that reading the image
// back decodes on all cores; far above the level's window, so they cost
// next to nothing in size.
constexpr std::uint64_t FRAME_BYTES = 16 << 20;

// The workers' jobs: what each holds of the image is bounded by this
// rather than by the library's choice for the level (several times more).
constexpr int JOB_BYTES = 4 << 20;

int ZstdError(std::size_t nCode) {
  return ZSTD_getErrorCode(nCode) == ZSTD_error_memory_allocation ? ENOMEM : EIO;
}

// zstd on all cores (the library's own worker threads), with a checksum, as
// zstd -T0 writes it, but in frames of FRAME_BYTES; when the image's size is
// known, every frame header records its own.
//
// A frame's header goes out before its data, with the size it promises. A
// run that ends inside a frame (a cancel) has not delivered that much, so
// the image of the frame under way is kept, and such a frame is written
// again from its start, whole, with the size it really holds: the file
// always ends with whole frames of the image copied.
class CZstdEncoder : public CImageEncoder {
public:
  CZstdEncoder(CFileOutput& output, std::uint64_t nExpectedBytes)
      : m_output(output), m_nExpected(nExpectedBytes), m_pContext(ZSTD_createCCtx()),
        m_buffer(ZSTD_CStreamOutSize()) {
    // Whole from the start: a frame grown by doubling would hold half as
    // much again while it moves.
    m_frame.reserve(FRAME_BYTES);
    if (!m_pContext) return;
    ZSTD_CCtx_setParameter(m_pContext, ZSTD_c_compressionLevel, ZSTD_IMAGE_LEVEL);
    ZSTD_CCtx_setParameter(m_pContext, ZSTD_c_checksumFlag, 1);
    // A library built without threads refuses workers and compresses on
    // the calling thread instead.
    ZSTD_CCtx_setParameter(m_pContext, ZSTD_c_nbWorkers, static_cast<int>(std::thread::hardware_concurrency()));
    ZSTD_CCtx_setParameter(m_pContext, ZSTD_c_jobSize, JOB_BYTES);
  }
  ~CZstdEncoder() override { ZSTD_freeCCtx(m_pContext); }
  CZstdEncoder(const CZstdEncoder&) = delete;
  CZstdEncoder& operator=(const CZstdEncoder&) = delete;

  int Encode(const std::uint8_t* pData, std::size_t nBytes) override {
    while (nBytes > 0) {
      if (m_frame.empty()) BeginFrame();
      const std::size_t nPart = static_cast<std::size_t>(std::min<std::uint64_t>(nBytes, FRAME_BYTES - m_frame.size()));
      m_frame.insert(m_frame.end(), pData, pData + nPart);
      ZSTD_inBuffer in{pData, nPart, 0};
      while (in.pos < in.size) {
        std::size_t nLeft = 0;
        if (const int nError = Step(in, ZSTD_e_continue, nLeft); nError != 0) return nError;
      }
      pData += nPart;
      nBytes -= nPart;
      if (m_frame.size() == FRAME_BYTES) {
        if (const int nError = EndFrame(); nError != 0) return nError;
      }
    }
    return 0;
  }

  // An empty image is one empty frame.
  int Finish() override {
    if (m_frame.empty() && m_bWritten) return 0;
    if (m_frame.empty()) BeginFrame();
    if (m_nPledged && m_frame.size() < *m_nPledged) return RewriteFrame();
    return EndFrame();
  }

private:
  // The frame's size goes into its header when the image's is known.
  void BeginFrame() {
    m_nFrameStart = m_output.End();
    m_nPledged.reset();
    if (!m_pContext || m_nExpected <= m_nEncoded) return;
    m_nPledged = std::min(FRAME_BYTES, m_nExpected - m_nEncoded);
    ZSTD_CCtx_setPledgedSrcSize(m_pContext, *m_nPledged);
  }

  int EndFrame() {
    ZSTD_inBuffer in{nullptr, 0, 0};
    for (std::size_t nLeft = 1; nLeft != 0;) {
      if (const int nError = Step(in, ZSTD_e_end, nLeft); nError != 0) return nError;
    }
    m_nEncoded += m_frame.size();
    m_frame.clear();
    m_bWritten = true;
    return 0;
  }

  // The frame under way promised more than the image brought: it is
  // dropped, written again from its start with the size it holds, and
  // whatever the dropped one left beyond the new end is cut off.
  int RewriteFrame() {
    if (const std::size_t nResult = ZSTD_CCtx_reset(m_pContext, ZSTD_reset_session_only); ZSTD_isError(nResult))
      return ZstdError(nResult);
    m_output.Rewind(m_nFrameStart);
    ZSTD_CCtx_setPledgedSrcSize(m_pContext, m_frame.size());
    ZSTD_inBuffer in{m_frame.data(), m_frame.size(), 0};
    for (std::size_t nLeft = 1; nLeft != 0;) {
      if (const int nError = Step(in, ZSTD_e_end, nLeft); nError != 0) return nError;
    }
    m_nEncoded += m_frame.size();
    m_frame.clear();
    m_bWritten = true;
    return m_output.SetSize();
  }

  // One call of the compressor, its output written out; nLeft is what it
  // still holds.
  int Step(ZSTD_inBuffer& in, ZSTD_EndDirective directive, std::size_t& nLeft) {
    if (!m_pContext) return ENOMEM;
    ZSTD_outBuffer out{m_buffer.data(), m_buffer.size(), 0};
    nLeft = ZSTD_compressStream2(m_pContext, &out, &in, directive);
    if (ZSTD_isError(nLeft)) return ZstdError(nLeft);
    return out.pos == 0 ? 0 : m_output.Append(m_buffer.data(), out.pos);
  }

  CFileOutput& m_output;
  std::uint64_t m_nExpected;
  std::uint64_t m_nEncoded = 0;              // image in the frames ended so far
  std::uint64_t m_nFrameStart = 0;           // where the frame under way starts in the file
  std::optional<std::uint64_t> m_nPledged;   // the size its header records, if any
  std::vector<std::uint8_t> m_frame;         // its image so far
  bool m_bWritten = false;                   // a frame was ended
  ZSTD_CCtx* m_pContext;
  std::vector<std::uint8_t> m_buffer;
};

}  // namespace

std::unique_ptr<CImageEncoder> MakeZstdEncoder(CFileOutput& output, std::uint64_t nExpectedBytes) {
  return std::make_unique<CZstdEncoder>(output, nExpectedBytes);
}
