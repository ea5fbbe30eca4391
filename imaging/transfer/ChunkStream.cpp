#include "imaging/transfer/ChunkStream.h"

#include <algorithm>
#include <cerrno>

namespace {

// About 256 KiB per read: long enough transfers for the device and the file
// system, and on a card that stalls every request a cancel waits only for
// the one read in flight, a short one.
constexpr std::size_t BLOCK_TARGET_BYTES = 256u << 10;

}  // namespace

CChunkStream::CChunkStream(ReadFn fnRead, std::uint64_t nTotalBytes, std::size_t nChunkBytes,
                           DigestFn fnDigest, bool bPositioned, const std::atomic<bool>* pCancel,
                           std::size_t nAheadBytes)
    : m_fnRead(std::move(fnRead)),
      m_fnDigest(std::move(fnDigest)),
      m_bPositioned(bPositioned),
      m_nTotalBytes(nTotalBytes),
      m_nChunkBytes(nChunkBytes),
      m_nChunks(nChunkBytes ? (nTotalBytes + nChunkBytes - 1) / nChunkBytes : 0),
      m_nBlockChunks(std::max<std::size_t>(1, BLOCK_TARGET_BYTES / std::max<std::size_t>(1, nChunkBytes))),
      m_nBlocks((m_nChunks + m_nBlockChunks - 1) / m_nBlockChunks),
      m_pCancel(pCancel) {
  if (m_nChunks == 0) return;
  const std::size_t nRingSlots = std::max<std::size_t>(2, nAheadBytes / BLOCK_TARGET_BYTES);
  const std::size_t nSlots = static_cast<std::size_t>(std::min<std::uint64_t>(nRingSlots, m_nBlocks));
  const std::uint64_t nBlockBytes =
      std::min<std::uint64_t>(m_nTotalBytes, std::uint64_t{m_nBlockChunks} * m_nChunkBytes);
  m_slots.resize(nSlots);
  for (CBlock& block : m_slots) block.data.resize(static_cast<std::size_t>(nBlockBytes));
  m_digestBytes.resize(nSlots * m_nBlockChunks);
  m_reader = std::thread(&CChunkStream::ReadLoop, this);
  if (m_fnDigest) m_digester = std::thread(&CChunkStream::DigestLoop, this);
}

CChunkStream::~CChunkStream() {
  {
    std::lock_guard lock(m_mutex);
    m_bStop = true;
    m_readerWake.notify_all();
    m_digestWake.notify_all();
  }
  if (m_reader.joinable()) m_reader.join();
  if (m_digester.joinable()) m_digester.join();
}

std::size_t CChunkStream::ChunkBytes(std::uint64_t nChunk) const {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(m_nChunkBytes, m_nTotalBytes - nChunk * m_nChunkBytes));
}

// Chunks both the engine and the digest are done with.
std::uint64_t CChunkStream::Passed() const {
  return m_fnDigest ? std::min(m_nReleased, m_nDigested) : m_nReleased;
}

// The ring's invariant: block n goes into slot n mod the slot count, so it may
// be read only once every chunk of the block that slot held before (block
// n - slots) was passed by the engine and, where there is one, the digest.
// Until then the engine or the digest may still be reading those bytes.
bool CChunkStream::SlotFree(std::uint64_t nBlock) const {
  if (nBlock < m_slots.size()) return true;
  return Passed() >= (nBlock - m_slots.size() + 1) * m_nBlockChunks;
}

void CChunkStream::ReadBlock(std::uint64_t nBlock, CBlock& block) {
  const std::uint64_t nFirstChunk = nBlock * m_nBlockChunks;
  const std::uint64_t nOffset = nFirstChunk * m_nChunkBytes;
  const std::size_t nBytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(block.data.size(), m_nTotalBytes - nOffset));
  std::size_t nDone = 0;
  int nError = m_fnRead(nOffset, block.data.data(), nBytes, nDone);
  block.nDone = nDone;
  block.nError = nError;
  if (nError == 0) return;
  block.nFailedChunk = nFirstChunk + nDone / m_nChunkBytes;
  if (!m_bPositioned || nBytes <= m_nChunkBytes) return;
  // A long read fails as a whole; the chunks before the bad one still read
  // by themselves, as they would have one at a time.
  for (std::size_t nAt = nDone / m_nChunkBytes * m_nChunkBytes; nAt < nBytes; nAt += m_nChunkBytes) {
    const std::size_t nAsk = std::min(m_nChunkBytes, nBytes - nAt);
    std::size_t nGot = 0;
    nError = m_fnRead(nOffset + nAt, block.data.data() + nAt, nAsk, nGot);
    block.nDone = nAt + nGot;
    block.nError = nError;
    block.nFailedChunk = nFirstChunk + nAt / m_nChunkBytes;
    if (nError != 0 || nGot < nAsk) return;
  }
}

void CChunkStream::ReadLoop() {
  for (std::uint64_t nBlock = 0; nBlock < m_nBlocks; ++nBlock) {
    CBlock* pBlock = nullptr;
    {
      std::unique_lock lock(m_mutex);
      m_readerWake.wait(lock, [&] { return m_bStop || SlotFree(nBlock); });
      if (m_bStop) break;
      // A cancel was confirmed: the run ends at the poll after the chunk the
      // engine has taken or waits for, so later blocks are never needed.
      if (m_pCancel && m_pCancel->load() && nBlock > m_nTaken / m_nBlockChunks) break;
      pBlock = &m_slots[nBlock % m_slots.size()];
    }
    ReadBlock(nBlock, *pBlock);
    {
      std::lock_guard lock(m_mutex);
      m_nBlocksRead = nBlock + 1;
    }
    m_engineWake.notify_all();
    if (pBlock->nError != 0) break;
  }
  {
    std::lock_guard lock(m_mutex);
    m_bReaderEnded = true;
  }
  m_engineWake.notify_all();
}

CChunkStream::CChunk CChunkStream::Take() {
  const std::uint64_t nChunk = m_nTaken;
  const std::uint64_t nBlock = nChunk / m_nBlockChunks;
  CChunk chunk;
  // Past the end (an empty stream has no reader to wait for) nothing comes.
  if (nChunk >= m_nChunks) {
    chunk.nError = EIO;
    return chunk;
  }
  std::unique_lock lock(m_mutex);
  m_engineWake.wait(lock, [&] { return m_nBlocksRead > nBlock || m_bReaderEnded; });
  if (m_nBlocksRead <= nBlock) {
    chunk.nError = EIO;  // the reader stopped at an earlier failure
    return chunk;
  }
  CBlock& block = m_slots[nBlock % m_slots.size()];
  const std::size_t nAt = static_cast<std::size_t>(nChunk % m_nBlockChunks) * m_nChunkBytes;
  chunk.pData = block.data.data() + nAt;
  chunk.nDone = block.nDone > nAt ? std::min(block.nDone - nAt, ChunkBytes(nChunk)) : 0;
  if (block.nError != 0 && nChunk >= block.nFailedChunk) chunk.nError = block.nError;
  ++m_nTaken;
  return chunk;
}

void CChunkStream::Release(std::size_t nDigestBytes) {
  bool bBlockPassed = false;
  bool bDigestDue = false;
  {
    std::lock_guard lock(m_mutex);
    const std::uint64_t nPassedBefore = Passed();
    m_digestBytes[m_nReleased % m_digestBytes.size()] = nDigestBytes;
    ++m_nReleased;
    bBlockPassed = Passed() / m_nBlockChunks != nPassedBefore / m_nBlockChunks;
    bDigestDue = m_nReleased % m_nBlockChunks == 0 || m_nReleased == m_nChunks;
  }
  // The digest is woken a block at a time, not for every chunk: a digest
  // that keeps up would otherwise sleep and wake once per chunk.
  if (m_fnDigest && bDigestDue) m_digestWake.notify_one();
  if (bBlockPassed) m_readerWake.notify_one();
}

void CChunkStream::WaitDigested() {
  if (!m_fnDigest) return;
  std::unique_lock lock(m_mutex);
  m_digestWake.notify_one();
  m_engineWake.wait(lock, [&] { return m_nDigested == m_nReleased; });
}

// Digests whole chunks of one block that lie one after the other, from
// nChunk up to nTo, in one call: the digest's own cost per call is then paid
// once per block. Returns the chunk after those digested.
std::uint64_t CChunkStream::DigestRun(std::uint64_t nChunk, std::uint64_t nTo) const {
  const CBlock& block = m_slots[(nChunk / m_nBlockChunks) % m_slots.size()];
  const std::uint8_t* pData = block.data.data() + static_cast<std::size_t>(nChunk % m_nBlockChunks) * m_nChunkBytes;
  const std::uint64_t nBlockEnd = std::min(nTo, (nChunk / m_nBlockChunks + 1) * m_nBlockChunks);
  std::size_t nBytes = 0;
  for (; nChunk < nBlockEnd; ++nChunk) {
    const std::size_t nDigest = m_digestBytes[nChunk % m_digestBytes.size()];
    nBytes += nDigest;
    if (nDigest != m_nChunkBytes) {
      ++nChunk;
      break;
    }
  }
  m_fnDigest(pData, static_cast<std::uint32_t>(nBytes));
  return nChunk;
}

// Digests every chunk released so far in one go, then reports them passed.
// The chunks stay put meanwhile: the reader reuses a block only after the
// digest passed it.
void CChunkStream::DigestLoop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_digestWake.wait(lock, [&] { return m_bStop || m_nDigested < m_nReleased; });
    if (m_bStop) return;
    const std::uint64_t nFrom = m_nDigested;
    const std::uint64_t nTo = m_nReleased;
    lock.unlock();
    for (std::uint64_t nChunk = nFrom; nChunk < nTo;) nChunk = DigestRun(nChunk, nTo);
    lock.lock();
    const std::uint64_t nPassedBefore = Passed();
    m_nDigested = nTo;
    if (Passed() / m_nBlockChunks != nPassedBefore / m_nBlockChunks) m_readerWake.notify_one();
    if (m_nDigested == m_nReleased) m_engineWake.notify_all();
  }
}
