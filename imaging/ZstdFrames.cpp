#include "imaging/ZstdFrames.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

namespace {

ImageFailure FrameFailure(std::size_t nCode) {
  const std::string strDetail = std::string("zstd: ") + ZSTD_getErrorName(nCode);
  if (ZSTD_getErrorCode(nCode) == ZSTD_error_memory_allocation)
    return MakeImageFailure(ImageProblem::OutOfMemory, strDetail);
  return MakeImageFailure(ImageProblem::Damaged, strDetail);
}

}  // namespace

CZstdFrames::CZstdFrames(CCompressedInput& input, std::vector<ZstdFrame> frames)
    : m_input(input), m_frames(std::move(frames)), m_nAhead(std::max(2u, std::thread::hardware_concurrency()) + 1) {}

// The futures of std::async wait for their threads, which read m_input.
CZstdFrames::~CZstdFrames() { m_pending.clear(); }

void CZstdFrames::LaunchAhead() {
  while (m_pending.size() < m_nAhead && m_nLaunched < m_frames.size()) {
    m_pending.push_back(std::async(std::launch::async, &CZstdFrames::DecodeFrame, std::ref(m_input),
                                   m_frames[m_nLaunched]));
    ++m_nLaunched;
  }
}

CZstdFrames::Decoded CZstdFrames::DecodeFrame(CCompressedInput& input, ZstdFrame frame) {
  Decoded decoded;
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(frame.nStoredBytes));
  std::size_t nRead = 0;
  if (decoded.failure = input.ReadAt(frame.nOffset, stored.data(), stored.size(), nRead); decoded.failure.Failed())
    return decoded;
  if (nRead < stored.size()) {
    decoded.failure = MakeImageFailure(ImageProblem::Truncated, "zstd: unexpected end of input");
    return decoded;
  }
  decoded.data.resize(static_cast<std::size_t>(frame.nContentBytes));
  ZSTD_DCtx* pContext = ZSTD_createDCtx();
  if (!pContext) {
    decoded.failure = MakeImageFailure(ImageProblem::OutOfMemory, "zstd: out of memory");
    return decoded;
  }
  const std::size_t nResult =
      ZSTD_decompressDCtx(pContext, decoded.data.data(), decoded.data.size(), stored.data(), stored.size());
  ZSTD_freeDCtx(pContext);
  if (ZSTD_isError(nResult)) {
    decoded.failure = FrameFailure(nResult);
  } else if (nResult != decoded.data.size()) {
    decoded.failure = MakeImageFailure(ImageProblem::Damaged, "zstd: a frame decodes to another size than it records");
  }
  return decoded;
}

ImageFailure CZstdFrames::Decode(std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) {
  nDone = 0;
  while (nDone < nBytes && !m_failure.Failed()) {
    if (m_nUsed == m_current.data.size()) {
      LaunchAhead();
      if (m_pending.empty()) break;
      m_current = m_pending.front().get();
      m_pending.pop_front();
      m_nUsed = 0;
      if (m_current.failure.Failed()) {
        m_failure = m_current.failure;
        m_current.data.clear();
        m_pending.clear();
        break;
      }
    }
    const std::size_t nPart = std::min(nBytes - nDone, m_current.data.size() - m_nUsed);
    std::memcpy(pData + nDone, m_current.data.data() + m_nUsed, nPart);
    m_nUsed += nPart;
    nDone += nPart;
  }
  return m_failure;
}
