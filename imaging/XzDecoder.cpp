/*
 * Decodes an xz image into raw bytes behind the CImageDecoder interface that MakeXzDecoder
 * returns. StoredSize reads the stream indexes in a pass of its own, seeking where liblzma asks,
 * to learn the decoded length without decoding. Start then rewinds the same input and opens a
 * multithreaded stream decoder. Each Decode pulls compressed bytes through the input's
 * Peek/Consume window until its output is full or the data ends. Start must come before Decode,
 * and both passes move the shared input's position.
 */
#include <lzma.h>

#include <limits>
#include <string>

#include "imaging/ImageDecoder.h"

namespace {

// Sorts liblzma's error codes into the engine's problem kinds; any code not listed,
// LZMA_DATA_ERROR among them, counts as damaged data.
ImageFailure LzmaFailure(lzma_ret ret) {
  switch (ret) {
    case LZMA_MEM_ERROR:
    case LZMA_MEMLIMIT_ERROR: return MakeImageFailure(ImageProblem::OutOfMemory, "xz: out of memory");
    case LZMA_OPTIONS_ERROR:
    case LZMA_UNSUPPORTED_CHECK: return MakeImageFailure(ImageProblem::Unsupported, "xz: unsupported options");
    case LZMA_BUF_ERROR: return MakeImageFailure(ImageProblem::Truncated, "xz: unexpected end of input");
    case LZMA_FORMAT_ERROR: return MakeImageFailure(ImageProblem::Damaged, "xz: file format not recognized");
    default: return MakeImageFailure(ImageProblem::Damaged, "xz: compressed data is corrupt");
  }
}

// xz: the size comes from the index of every stream; decoding runs on all
// cores, one block per thread, for files of several blocks that record
// their sizes in the block headers (as xz -T0 writes them).
class CXzDecoder : public CImageDecoder {
public:
  explicit CXzDecoder(CCompressedInput& input) : m_input(input) {}
  ~CXzDecoder() override { lzma_end(&m_stream); }
  CXzDecoder(const CXzDecoder&) = delete;
  CXzDecoder& operator=(const CXzDecoder&) = delete;

  // Leaves nBytes empty and reports no failure when the index decoder cannot be set up or the
  // indexes do not read to their end; only a failing input is returned.
  ImageFailure StoredSize(std::optional<std::uint64_t>& nBytes) override {
    nBytes.reset();
    lzma_index* pIndex = nullptr;
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_file_info_decoder(&stream, &pIndex, std::numeric_limits<std::uint64_t>::max(),
                               m_input.FileBytes()) != LZMA_OK) {
      lzma_end(&stream);
      return {};
    }
    ImageFailure failure;
    m_input.Seek(0);
    lzma_ret ret = LZMA_OK;
    while (ret == LZMA_OK || ret == LZMA_SEEK_NEEDED) {
      const std::uint8_t* pData = nullptr;
      std::size_t nHeld = 0;
      if (failure = m_input.Peek(pData, nHeld); failure.Failed()) break;
      stream.next_in = pData;
      stream.avail_in = nHeld;
      // An empty window means the input is exhausted, so LZMA_FINISH lets liblzma report a short
      // file instead of waiting for more.
      ret = lzma_code(&stream, nHeld == 0 ? LZMA_FINISH : LZMA_RUN);
      m_input.Consume(nHeld - stream.avail_in);
      if (ret == LZMA_SEEK_NEEDED) m_input.Seek(stream.seek_pos);
    }
    lzma_end(&stream);
    // An index that cannot be read leaves the size to a decoding pass,
    // which tells where the data breaks.
    if (ret == LZMA_STREAM_END) {
      nBytes = lzma_index_uncompressed_size(pIndex);
      lzma_index_end(pIndex, nullptr);
    }
    return failure;
  }

  ImageFailure Start() override {
    lzma_end(&m_stream);
    m_stream = LZMA_STREAM_INIT;
    m_bEnded = false;
    m_input.Seek(0);
    lzma_mt options{};
    options.flags = LZMA_CONCATENATED;
    // lzma_cputhreads returns 0 when it cannot tell the core count; one thread is used then.
    options.threads = lzma_cputhreads() > 0 ? lzma_cputhreads() : 1;
    // Past this the decoder falls back to one thread rather than failing.
    options.memlimit_threading = lzma_physmem() / 4;
    options.memlimit_stop = std::numeric_limits<std::uint64_t>::max();
    if (const lzma_ret ret = lzma_stream_decoder_mt(&m_stream, &options); ret != LZMA_OK)
      return LzmaFailure(ret);
    return {};
  }

  // nDone is set on every return, failures included, so the caller keeps what was decoded before
  // an error; once the stream has ended, further calls give 0 bytes.
  ImageFailure Decode(std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) override {
    nDone = 0;
    m_stream.next_out = pData;
    m_stream.avail_out = nBytes;
    while (!m_bEnded && m_stream.avail_out > 0) {
      const std::uint8_t* pIn = nullptr;
      std::size_t nHeld = 0;
      if (ImageFailure failure = m_input.Peek(pIn, nHeld); failure.Failed()) {
        nDone = nBytes - m_stream.avail_out;
        return failure;
      }
      m_stream.next_in = pIn;
      m_stream.avail_in = nHeld;
      const lzma_ret ret = lzma_code(&m_stream, nHeld == 0 ? LZMA_FINISH : LZMA_RUN);
      m_input.Consume(nHeld - m_stream.avail_in);
      if (ret == LZMA_STREAM_END) {
        m_bEnded = true;
      } else if (ret != LZMA_OK) {
        nDone = nBytes - m_stream.avail_out;
        return LzmaFailure(ret);
      }
    }
    nDone = nBytes - m_stream.avail_out;
    return {};
  }

private:
  CCompressedInput& m_input;
  lzma_stream m_stream = LZMA_STREAM_INIT;
  bool m_bEnded = false;
};

}  // namespace

std::unique_ptr<CImageDecoder> MakeXzDecoder(CCompressedInput& input) {
  return std::make_unique<CXzDecoder>(input);
}
