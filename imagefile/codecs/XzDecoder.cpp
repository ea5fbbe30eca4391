#include <lzma.h>

#include <string>

#include "imagefile/ImageDecoder.h"

namespace {

ImageFailure LzmaFailure(lzma_ret ret) {
  switch (ret) {
    case LZMA_MEM_ERROR: return MakeImageFailure(ImageProblem::OutOfMemory, "xz: out of memory");
    case LZMA_MEMLIMIT_ERROR:
      return MakeImageFailure(ImageProblem::Unsupported, "xz: decoding needs more than the " +
                                                             std::to_string(DECODER_MEMORY_BYTES >> 20) +
                                                             " MiB of memory an image may make the reader take");
    case LZMA_OPTIONS_ERROR:
    case LZMA_UNSUPPORTED_CHECK: return MakeImageFailure(ImageProblem::Unsupported, "xz: unsupported options");
    case LZMA_BUF_ERROR: return MakeImageFailure(ImageProblem::Truncated, "xz: unexpected end of input");
    case LZMA_FORMAT_ERROR: return MakeImageFailure(ImageProblem::Damaged, "xz: file format not recognized");
    default: return MakeImageFailure(ImageProblem::Damaged, "xz: compressed data is corrupt");
  }
}

// xz: the size comes from the index of every stream; decoding runs on all
// cores, one block per thread, for files of several blocks that record
// their sizes in the block headers (as xz -T0 writes them). Neither the
// index nor the blocks' claims may make it take more than
// DECODER_MEMORY_BYTES: past that it decodes on one thread, and a file that
// needs more even so is refused.
class CXzDecoder : public CImageDecoder {
public:
  explicit CXzDecoder(CCompressedInput& input) : m_input(input) {}
  ~CXzDecoder() override { lzma_end(&m_stream); }
  CXzDecoder(const CXzDecoder&) = delete;
  CXzDecoder& operator=(const CXzDecoder&) = delete;

  ImageFailure StoredSize(std::optional<std::uint64_t>& nBytes) override {
    nBytes.reset();
    lzma_index* pIndex = nullptr;
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_file_info_decoder(&stream, &pIndex, DECODER_MEMORY_BYTES, m_input.FileBytes()) != LZMA_OK) {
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
    options.threads = lzma_cputhreads() > 0 ? lzma_cputhreads() : 1;
    // Past the first limit the decoder falls back to one thread, which
    // decodes a block into the caller's buffer instead of one of the size
    // its header claims; past the second it fails.
    options.memlimit_threading = DECODER_MEMORY_BYTES;
    options.memlimit_stop = DECODER_MEMORY_BYTES;
    if (const lzma_ret ret = lzma_stream_decoder_mt(&m_stream, &options); ret != LZMA_OK)
      return LzmaFailure(ret);
    return {};
  }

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
