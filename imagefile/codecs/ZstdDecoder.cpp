#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader and ZSTD_d_windowLogMax's limits
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "imagefile/ImageDecoder.h"
#include "imagefile/codecs/ZstdFrames.h"
#include "imagefile/codecs/ZstdSkippableFrames.h"

namespace {

// Windows up to 128 MiB, as zstd -d itself takes without --memory (and as
// zstd --long writes them): a frame's header cannot make the reader take
// more.
constexpr int WINDOW_LOG_MAX = ZSTD_WINDOWLOG_LIMIT_DEFAULT;

ImageFailure ZstdFailure(std::size_t nCode) {
  const std::string strDetail = std::string("zstd: ") + ZSTD_getErrorName(nCode);
  switch (ZSTD_getErrorCode(nCode)) {
    case ZSTD_error_memory_allocation: return MakeImageFailure(ImageProblem::OutOfMemory, strDetail);
    case ZSTD_error_frameParameter_windowTooLarge:
      return MakeImageFailure(ImageProblem::Unsupported,
                              strDetail + " (windows up to " + std::to_string((1 << WINDOW_LOG_MAX) >> 20) +
                                  " MiB are read)");
    case ZSTD_error_frameParameter_unsupported:
    case ZSTD_error_version_unsupported: return MakeImageFailure(ImageProblem::Unsupported, strDetail);
    default: return MakeImageFailure(ImageProblem::Damaged, strDetail);
  }
}

// zstd: the size is the sum of the content sizes in the frame headers when
// every frame has one; frames follow each other, so each frame's blocks are
// stepped over by their headers to find the next, and skippable frames by
// their own. A file of several such frames (as Backup writes them) decodes
// on all cores, a frame per thread; any other file goes through one stream
// decoder, which takes the frames in turn.
class CZstdDecoder : public CImageDecoder {
public:
  explicit CZstdDecoder(CCompressedInput& input) : m_input(input), m_pStream(ZSTD_createDStream()) {}
  ~CZstdDecoder() override { ZSTD_freeDStream(m_pStream); }
  CZstdDecoder(const CZstdDecoder&) = delete;
  CZstdDecoder& operator=(const CZstdDecoder&) = delete;

  ImageFailure StoredSize(std::optional<std::uint64_t>& nBytes) override {
    nBytes.reset();
    m_frames.clear();
    std::vector<ZstdFrame> frames;
    std::uint64_t nOffset = 0;
    std::uint64_t nTotal = 0;
    std::uint64_t nLastEnd = 0;  // of the last frame listed
    for (;;) {
      if (ImageFailure failure = StepOverZstdSkippableFrames(m_input, nOffset); failure.Failed()) return failure;
      if (nOffset >= m_input.FileBytes()) break;
      ZstdFrame frame;
      frame.nOffset = nOffset;
      bool bKnown = false;
      if (ImageFailure failure = MeasureFrame(frame, bKnown); failure.Failed() || !bKnown) return failure;
      if (frame.nContentBytes > std::numeric_limits<std::uint64_t>::max() - nTotal)
        return MakeImageFailure(ImageProblem::Damaged, "zstd: the frames record more than 2^64 bytes in all");
      nTotal += frame.nContentBytes;
      nOffset += frame.nStoredBytes;
      if (frame.nContentBytes == 0) continue;
      frame.nLeadBytes = frame.nOffset - nLastEnd;
      nLastEnd = nOffset;
      frames.push_back(frame);
    }
    // A frame that claims to run past the file's end: truncated, which the
    // decoding pass will place.
    if (nOffset != m_input.FileBytes()) return {};
    nBytes = nTotal;
    if (frames.size() > 1 && CZstdFrames::Suit(frames)) m_frames = std::move(frames);
    return {};
  }

  ImageFailure Start() override {
    m_pFrames.reset();
    if (!m_frames.empty()) {
      m_pFrames = std::make_unique<CZstdFrames>(m_input, m_frames);
      return {};
    }
    if (!m_pStream) return MakeImageFailure(ImageProblem::OutOfMemory, "zstd: out of memory");
    ZSTD_DCtx_reset(m_pStream, ZSTD_reset_session_only);
    ZSTD_DCtx_setParameter(m_pStream, ZSTD_d_windowLogMax, WINDOW_LOG_MAX);
    m_input.Seek(0);
    m_nHint = 0;
    return {};
  }

  ImageFailure Decode(std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) override {
    if (m_pFrames) return m_pFrames->Decode(pData, nBytes, nDone);
    ZSTD_outBuffer out{pData, nBytes, 0};
    ImageFailure failure;
    while (out.pos < out.size) {
      const std::uint8_t* pIn = nullptr;
      std::size_t nHeld = 0;
      if (failure = m_input.Peek(pIn, nHeld); failure.Failed()) break;
      ZSTD_inBuffer in{pIn, nHeld, 0};
      const std::size_t nBefore = out.pos;
      const std::size_t nResult = ZSTD_decompressStream(m_pStream, &out, &in);
      m_input.Consume(in.pos);
      if (ZSTD_isError(nResult)) {
        failure = ZstdFailure(nResult);
        break;
      }
      if (nHeld > 0 || out.pos > nBefore) {
        m_nHint = nResult;
        continue;
      }
      // The file ended: complete when the last frame was.
      if (m_nHint != 0) failure = MakeImageFailure(ImageProblem::Truncated, "zstd: unexpected end of input");
      break;
    }
    nDone = out.pos;
    return failure;
  }

private:
  // Measures the frame that starts at frame.nOffset by its header and the
  // headers of its blocks; bKnown false when it does not record its size or
  // its headers do not make sense (the decoding pass then tells why). A
  // frame that records more or less than its blocks can hold is damaged:
  // refused here, before anything is decoded or taken for its claim.
  ImageFailure MeasureFrame(ZstdFrame& frame, bool& bKnown) {
    bKnown = false;
    std::uint8_t header[ZSTD_FRAMEHEADERSIZE_MAX];
    std::size_t nRead = 0;
    if (ImageFailure failure = m_input.ReadAt(frame.nOffset, header, sizeof header, nRead); failure.Failed())
      return failure;
    ZSTD_frameHeader info{};
    if (ZSTD_getFrameHeader(&info, header, nRead) != 0 || info.frameType != ZSTD_frame) return {};
    if (info.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN) return {};
    std::uint64_t nOffset = frame.nOffset + info.headerSize;
    std::uint64_t nExact = 0;       // what its raw and RLE blocks hold
    std::uint64_t nCompressed = 0;  // its compressed blocks, each of at most info.blockSizeMax
    for (bool bLast = false; !bLast;) {
      std::uint8_t block[3];  // last-block flag, type and size, little-endian
      if (ImageFailure failure = m_input.ReadAt(nOffset, block, sizeof block, nRead); failure.Failed())
        return failure;
      if (nRead < sizeof block) return {};
      const std::uint32_t nHeader = block[0] | (block[1] << 8) | (block[2] << 16);
      bLast = (nHeader & 1) != 0;
      const std::uint32_t nType = (nHeader >> 1) & 3;
      const std::uint32_t nSize = nHeader >> 3;
      enum : std::uint32_t { RAW = 0, RLE = 1, COMPRESSED = 2 };
      if (nType > COMPRESSED) return {};
      if (nType == COMPRESSED) {
        ++nCompressed;
      } else {
        nExact += nSize;
      }
      nOffset += sizeof block + (nType == RLE ? 1 : nSize);
    }
    if (info.checksumFlag) nOffset += 4;
    if (!BlocksHold(info, nExact, nCompressed))
      return MakeImageFailure(ImageProblem::Damaged, "zstd: a frame records a size its blocks do not hold");
    frame.nStoredBytes = nOffset - frame.nOffset;
    frame.nContentBytes = info.frameContentSize;
    bKnown = true;
    return {};
  }

  // Whether blocks that hold nExact bytes and nCompressed compressed blocks
  // can make the content size the frame header records.
  static bool BlocksHold(const ZSTD_frameHeader& info, std::uint64_t nExact, std::uint64_t nCompressed) {
    if (info.frameContentSize < nExact) return false;
    const std::uint64_t nRest = info.frameContentSize - nExact;
    if (nRest == 0) return true;
    const std::uint64_t nBlockMax = std::max<std::uint64_t>(info.blockSizeMax, 1);
    return nRest / nBlockMax + (nRest % nBlockMax != 0 ? 1 : 0) <= nCompressed;
  }

  CCompressedInput& m_input;
  std::vector<ZstdFrame> m_frames;  // set when the frames decode on all cores
  std::unique_ptr<CZstdFrames> m_pFrames;
  ZSTD_DStream* m_pStream;
  std::size_t m_nHint = 0;  // what the decoder last said it still expects; 0 at a frame's end
};

}  // namespace

std::unique_ptr<CImageDecoder> MakeZstdDecoder(CCompressedInput& input) {
  return std::make_unique<CZstdDecoder>(input);
}
