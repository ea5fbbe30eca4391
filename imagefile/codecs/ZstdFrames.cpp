/*
 * Decodes a list of independent zstd frames on several threads and hands their bytes on in file
 * order. LaunchAhead starts up to m_nAhead std::async tasks, each running DecodeFrame on one
 * frame, using buffers reclaimed from frames already handed on. Decode takes the results strictly
 * from the front of m_pending, shows each frame's stored bytes to the input once it becomes
 * current, then copies its decoded bytes out across as many calls as needed. The first failure is
 * kept and stops all further work. FramesAhead sizes the window from the largest frame so that the
 * buffers held stay within DECODER_MEMORY_BYTES.
 */
#include "imagefile/codecs/ZstdFrames.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "imagefile/ImageDecoder.h"

namespace {

// A failed allocation is reported as lack of memory; every other zstd error counts as a damaged
// file.
ImageFailure FrameFailure(std::size_t nCode) {
  const std::string strDetail = std::string("zstd: ") + ZSTD_getErrorName(nCode);
  if (ZSTD_getErrorCode(nCode) == ZSTD_error_memory_allocation)
    return MakeImageFailure(ImageProblem::OutOfMemory, strDetail);
  return MakeImageFailure(ImageProblem::Damaged, strDetail);
}

// What a frame takes in memory while it is held: its bytes as stored and
// as decoded.
std::uint64_t HeldBytes(const ZstdFrame& frame) {
  // For frames that Suit accepts, this sum stays within half of DECODER_MEMORY_BYTES, so it cannot
  // overflow.
  return frame.nLeadBytes + frame.nStoredBytes + frame.nContentBytes;
}

// Frames decoding ahead of the one being handed on: one per core, and no
// more than fit in the memory allowed beside it. Buffers only grow to the
// largest frame, and one set of them is in use per frame held.
std::size_t FramesAhead(const std::vector<ZstdFrame>& frames) {
  // Starting at 1 keeps an empty list or all-empty frames from dividing by zero.
  std::uint64_t nLargest = 1;
  for (const ZstdFrame& frame : frames) nLargest = std::max(nLargest, HeldBytes(frame));
  // One share is kept for the frame being handed on. For example, if the largest frame needs a
  // quarter of the memory, 4 - 1 = 3 frames may run ahead.
  const std::uint64_t nFit = DECODER_MEMORY_BYTES / nLargest - 1;
  // At least 2, even when hardware_concurrency reports 0 (unknown) or 1.
  const std::uint64_t nCores = std::max(2u, std::thread::hardware_concurrency());
  return static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min(nFit, nCores)));
}

}  // namespace

bool CZstdFrames::Suit(const std::vector<ZstdFrame>& frames) {
  constexpr std::uint64_t HALF = DECODER_MEMORY_BYTES / 2;
  return std::all_of(frames.begin(), frames.end(), [](const ZstdFrame& frame) {
    // Each part is compared with what the earlier parts leave of HALF, so no addition can
    // overflow.
    return frame.nContentBytes <= HALF && frame.nStoredBytes <= HALF - frame.nContentBytes &&
           frame.nLeadBytes <= HALF - frame.nContentBytes - frame.nStoredBytes;
  });
}

void CZstdFrames::Room::Fit(std::uint64_t nWanted) {
  if (nBytes >= nWanted) return;
  // The old bytes are dropped, not copied, and the new ones are left uninitialised.
  pBytes = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(nWanted));
  nBytes = static_cast<std::size_t>(nWanted);
}

CZstdFrames::CZstdFrames(CCompressedInput& input, std::vector<ZstdFrame> frames)
    : m_input(input), m_frames(std::move(frames)), m_nAhead(FramesAhead(m_frames)) {}

// The futures of std::async wait for their threads, which read m_input.
CZstdFrames::~CZstdFrames() { m_pending.clear(); }

void CZstdFrames::LaunchAhead() {
  while (m_pending.size() < m_nAhead && m_nLaunched < m_frames.size()) {
    Decoded buffers;
    if (!m_spare.empty()) {
      buffers = std::move(m_spare.back());
      m_spare.pop_back();
    }
    // The frame and its buffers move into the task by value, while m_input is shared by reference
    // among all threads.
    m_pending.push_back(std::async(std::launch::async, &CZstdFrames::DecodeFrame, std::ref(m_input),
                                   m_frames[m_nLaunched], std::move(buffers)));
    ++m_nLaunched;
  }
}

CZstdFrames::Decoded CZstdFrames::DecodeFrame(CCompressedInput& input, ZstdFrame frame, Decoded decoded) {
  decoded.failure = {};
  decoded.nBytes = 0;
  // The read starts nLeadBytes before the frame so that the lead is stored with it, but only the
  // bytes after nLead are decompressed.
  decoded.nReadFrom = frame.nOffset - frame.nLeadBytes;
  decoded.nRead = 0;
  decoded.stored.Fit(frame.nLeadBytes + frame.nStoredBytes);
  const auto nLead = static_cast<std::size_t>(frame.nLeadBytes);
  const auto nStored = static_cast<std::size_t>(frame.nStoredBytes);
  std::size_t& nRead = decoded.nRead;
  if (decoded.failure = input.ReadUnshownAt(decoded.nReadFrom, decoded.stored.pBytes.get(), nLead + nStored, nRead);
      decoded.failure.Failed())
    return decoded;
  // A short read means the file ends inside this frame or its lead.
  if (nRead < nLead + nStored) {
    decoded.failure = MakeImageFailure(ImageProblem::Truncated, "zstd: unexpected end of input");
    return decoded;
  }
  decoded.data.Fit(frame.nContentBytes);
  ZSTD_DCtx* pContext = ZSTD_createDCtx();
  if (!pContext) {
    decoded.failure = MakeImageFailure(ImageProblem::OutOfMemory, "zstd: out of memory");
    return decoded;
  }
  // The output holds exactly nContentBytes, so a frame that decodes to more fails here and one
  // that decodes to less is caught below.
  const std::size_t nResult =
      ZSTD_decompressDCtx(pContext, decoded.data.pBytes.get(), static_cast<std::size_t>(frame.nContentBytes),
                          decoded.stored.pBytes.get() + nLead, nStored);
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
    // Also true on the first call, when m_current is empty. Its buffers go to m_spare before
    // LaunchAhead so that the next launch can reuse them.
    if (m_nUsed == m_current.nBytes) {
      m_spare.push_back(std::move(m_current));
      LaunchAhead();
      // Nothing is pending, so every frame has been handed on, and nDone may fall short of nBytes.
      if (m_pending.empty()) break;
      m_current = m_pending.front().get();
      m_pending.pop_front();
      m_nUsed = 0;
      if (m_current.failure.Failed()) {
        m_failure = m_current.failure;
        m_current.nBytes = 0;
        // Clearing the futures waits for the running tasks, and nothing more is launched because
        // m_failure now stops the loop.
        m_pending.clear();
        break;
      }
      // A frame's bytes are shown only after it decoded whole, and in frame order.
      m_input.Show(m_current.nReadFrom, m_current.stored.pBytes.get(), m_current.nRead);
    }
    const std::size_t nPart = std::min(nBytes - nDone, m_current.nBytes - m_nUsed);
    std::memcpy(pData + nDone, m_current.data.pBytes.get() + m_nUsed, nPart);
    m_nUsed += nPart;
    nDone += nPart;
  }
  return m_failure;
}
