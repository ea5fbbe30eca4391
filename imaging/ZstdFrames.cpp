/*
 * Decodes a zstd image whose frame offsets and sizes are already known, several frames at once.
 * LaunchAhead keeps up to m_nAhead frames decoding on std::async threads, each reading its own
 * frame from the shared input by offset, and Decode hands their output out in frame order. Drained
 * buffers go to m_spare and are reused by later frames, so memory stays near m_nAhead frames'
 * worth. The first failure is kept and returned by every later call.
 */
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

// Grows a buffer to nBytes at least; a larger one keeps its size.
void Reserve(std::vector<std::uint8_t>& buffer, std::uint64_t nBytes) {
  if (buffer.size() < nBytes) buffer.resize(static_cast<std::size_t>(nBytes));
}

}  // namespace

// hardware_concurrency may return 0, so at least two frames are kept in flight.
CZstdFrames::CZstdFrames(CCompressedInput& input, std::vector<ZstdFrame> frames)
    : m_input(input), m_frames(std::move(frames)), m_nAhead(std::max(2u, std::thread::hardware_concurrency())) {}

// The futures of std::async wait for their threads, which read m_input.
CZstdFrames::~CZstdFrames() { m_pending.clear(); }

void CZstdFrames::LaunchAhead() {
  while (m_pending.size() < m_nAhead && m_nLaunched < m_frames.size()) {
    Decoded buffers;
    if (!m_spare.empty()) {
      buffers = std::move(m_spare.back());
      m_spare.pop_back();
    }
    m_pending.push_back(std::async(std::launch::async, &CZstdFrames::DecodeFrame, std::ref(m_input),
                                   m_frames[m_nLaunched], std::move(buffers)));
    ++m_nLaunched;
  }
}

// Called without an object, so each thread works only on its arguments; failures travel back in
// decoded.failure.
CZstdFrames::Decoded CZstdFrames::DecodeFrame(CCompressedInput& input, ZstdFrame frame, Decoded decoded) {
  decoded.failure = {};
  decoded.nBytes = 0;
  Reserve(decoded.stored, frame.nStoredBytes);
  const auto nStored = static_cast<std::size_t>(frame.nStoredBytes);
  std::size_t nRead = 0;
  if (decoded.failure = input.ReadAt(frame.nOffset, decoded.stored.data(), nStored, nRead); decoded.failure.Failed())
    return decoded;
  if (nRead < nStored) {
    decoded.failure = MakeImageFailure(ImageProblem::Truncated, "zstd: unexpected end of input");
    return decoded;
  }
  Reserve(decoded.data, frame.nContentBytes);
  ZSTD_DCtx* pContext = ZSTD_createDCtx();
  if (!pContext) {
    decoded.failure = MakeImageFailure(ImageProblem::OutOfMemory, "zstd: out of memory");
    return decoded;
  }
  const std::size_t nResult =
      ZSTD_decompressDCtx(pContext, decoded.data.data(), static_cast<std::size_t>(frame.nContentBytes),
                          decoded.stored.data(), nStored);
  ZSTD_freeDCtx(pContext);
  if (ZSTD_isError(nResult)) {
    decoded.failure = FrameFailure(nResult);
  } else if (nResult != frame.nContentBytes) {
    decoded.failure = MakeImageFailure(ImageProblem::Damaged, "zstd: a frame decodes to another size than it records");
  } else {
    decoded.nBytes = nResult;
  }
  return decoded;
}

ImageFailure CZstdFrames::Decode(std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) {
  nDone = 0;
  while (nDone < nBytes && !m_failure.Failed()) {
    // When the current frame is drained, its buffers are recycled and the oldest pending frame
    // takes its place; with none left, the loop stops and nDone short of nBytes marks the end of
    // the data.
    if (m_nUsed == m_current.nBytes) {
      m_spare.push_back(std::move(m_current));
      LaunchAhead();
      if (m_pending.empty()) break;
      m_current = m_pending.front().get();
      m_pending.pop_front();
      m_nUsed = 0;
      if (m_current.failure.Failed()) {
        m_failure = m_current.failure;
        m_current.nBytes = 0;
        // Clearing the queue waits for the frames still decoding, whose results are dropped.
        m_pending.clear();
        break;
      }
    }
    const std::size_t nPart = std::min(nBytes - nDone, m_current.nBytes - m_nUsed);
    std::memcpy(pData + nDone, m_current.data.data() + m_nUsed, nPart);
    m_nUsed += nPart;
    nDone += nPart;
  }
  return m_failure;
}
