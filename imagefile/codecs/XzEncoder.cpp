#include <lzma.h>

#include <cerrno>
#include <vector>

#include "imagefile/ImageEncoder.h"

namespace {

constexpr std::size_t OUT_BUFFER = 1 << 20;
// Blocks of 4 MiB rather than xz's 24 MiB: what the threads hold is bounded
// by a few blocks, so a cancelled Backup ends its image (every block taken
// compressed and the stream closed) within about a second.
constexpr std::uint64_t BLOCK_BYTES = 4 << 20;

// xz on all cores, with xz's own default level and check, as xz -T0 writes
// it: independent blocks that a reader can decode on all cores again.
class CXzEncoder : public CImageEncoder {
public:
  explicit CXzEncoder(CFileOutput& output) : m_output(output), m_buffer(OUT_BUFFER) {
    lzma_mt options{};
    options.threads = lzma_cputhreads() > 0 ? lzma_cputhreads() : 1;
    options.preset = LZMA_PRESET_DEFAULT;
    options.check = LZMA_CHECK_CRC64;
    options.block_size = BLOCK_BYTES;
    m_nInitError = lzma_stream_encoder_mt(&m_stream, &options);
  }
  ~CXzEncoder() override { lzma_end(&m_stream); }
  CXzEncoder(const CXzEncoder&) = delete;
  CXzEncoder& operator=(const CXzEncoder&) = delete;

  int Encode(const std::uint8_t* pData, std::size_t nBytes) override {
    m_stream.next_in = pData;
    m_stream.avail_in = nBytes;
    while (m_stream.avail_in > 0) {
      if (const int nError = Step(LZMA_RUN); nError != 0) return nError;
    }
    return 0;
  }

  int Finish() override {
    m_stream.next_in = nullptr;
    m_stream.avail_in = 0;
    while (!m_bEnded) {
      if (const int nError = Step(LZMA_FINISH); nError != 0) return nError;
    }
    return 0;
  }

private:
  int Step(lzma_action action) {
    if (m_nInitError != LZMA_OK) return m_nInitError == LZMA_MEM_ERROR ? ENOMEM : EIO;
    m_stream.next_out = m_buffer.data();
    m_stream.avail_out = m_buffer.size();
    const lzma_ret ret = lzma_code(&m_stream, action);
    if (ret == LZMA_STREAM_END) m_bEnded = true;
    else if (ret != LZMA_OK) return ret == LZMA_MEM_ERROR ? ENOMEM : EIO;
    const std::size_t nOut = m_buffer.size() - m_stream.avail_out;
    return nOut == 0 ? 0 : m_output.Append(m_buffer.data(), nOut);
  }

  CFileOutput& m_output;
  lzma_stream m_stream = LZMA_STREAM_INIT;
  lzma_ret m_nInitError = LZMA_OK;
  bool m_bEnded = false;
  std::vector<std::uint8_t> m_buffer;
};

}  // namespace

std::unique_ptr<CImageEncoder> MakeXzEncoder(CFileOutput& output) { return std::make_unique<CXzEncoder>(output); }
