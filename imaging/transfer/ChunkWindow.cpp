#include "imaging/transfer/ChunkWindow.h"

#include <algorithm>
#include <cerrno>

namespace {

// About 256 KiB per read, as the single stream reads: long enough transfers
// for the file system and the decoder.
constexpr std::size_t READ_TARGET_BYTES = 256u << 10;

}  // namespace

CChunkWindow::CChunkWindow(CChunkStream::ReadFn fnRead, std::uint64_t nTotalBytes, std::size_t nChunkBytes,
                           std::uint64_t nWindowBytes, std::size_t nReaders)
    : m_fnRead(std::move(fnRead)),
      m_nTotalBytes(nTotalBytes),
      m_nChunkBytes(nChunkBytes),
      m_nChunks(nChunkBytes ? (nTotalBytes + nChunkBytes - 1) / nChunkBytes : 0),
      m_nSlots(static_cast<std::size_t>(
          std::min<std::uint64_t>(std::max<std::uint64_t>(2, nWindowBytes / std::max<std::size_t>(1, nChunkBytes)),
                                  std::max<std::uint64_t>(1, m_nChunks)))),
      m_nRunChunks(std::max<std::size_t>(1, std::min(READ_TARGET_BYTES / std::max<std::size_t>(1, nChunkBytes),
                                                      m_nSlots / 2))),
      m_readers(nReaders) {
  if (m_nChunks == 0) return;
  // Left uninitialised: zeroing a window of up to 256 MiB before the first
  // read held every disk back by a tenth of a second; its pages now come
  // as the stream first fills them, on the stream's thread.
  m_ring.reset(new std::uint8_t[m_nSlots * m_nChunkBytes]);
  m_done.resize(m_nSlots);
  m_thread = std::thread(&CChunkWindow::ReadLoop, this);
}

CChunkWindow::~CChunkWindow() {
  Stop();
  if (m_thread.joinable()) m_thread.join();
}

std::size_t CChunkWindow::ChunkBytes(std::uint64_t nChunk) const {
  return static_cast<std::size_t>(std::min<std::uint64_t>(m_nChunkBytes, m_nTotalBytes - nChunk * m_nChunkBytes));
}

bool CChunkWindow::AnyIn() const {
  return std::any_of(m_readers.begin(), m_readers.end(), [](const CReader& reader) { return reader.bIn; });
}

std::uint64_t CChunkWindow::Passed() const {
  std::uint64_t nPassed = m_nChunks;
  for (const CReader& reader : m_readers)
    if (reader.bIn) nPassed = std::min(nPassed, reader.nPosition);
  return nPassed;
}

// Whether the stream has a read's worth of free slots in a row (or all the
// rest of the stream): it waits for that rather than for each slot, so that
// the readers' releases wake it once a read, not once a chunk.
bool CChunkWindow::ReadFits() const {
  const std::uint64_t nFree = m_nSlots - (m_nRead - Passed());
  const std::uint64_t nSlot = m_nRead % m_nSlots;
  const std::uint64_t nWanted = std::min<std::uint64_t>({m_nRunChunks, m_nSlots - nSlot, m_nChunks - m_nRead});
  return nFree >= nWanted;
}

// Chunk n goes into slot n mod the slot count; it may be read once every
// reader still in the run has passed chunk n minus the slot count. Several
// free slots in a row are read with one request.
void CChunkWindow::ReadLoop() {
  std::unique_lock lock(m_mutex);
  while (m_nRead < m_nChunks) {
    m_bStreamWaits = true;
    m_readerWake.wait(lock, [this] { return m_bStop || !AnyIn() || ReadFits(); });
    m_bStreamWaits = false;
    if (m_bStop || !AnyIn()) return;
    const std::uint64_t nFirst = m_nRead;
    const std::size_t nSlot = static_cast<std::size_t>(nFirst % m_nSlots);
    const std::uint64_t nCount = std::min<std::uint64_t>(
        {m_nSlots - (m_nRead - Passed()), m_nSlots - nSlot, m_nChunks - nFirst, m_nRunChunks});
    std::size_t nBytes = 0;
    for (std::uint64_t i = 0; i < nCount; ++i) nBytes += ChunkBytes(nFirst + i);
    lock.unlock();
    std::size_t nDone = 0;
    const int nError = m_fnRead(nFirst * m_nChunkBytes, m_ring.get() + nSlot * m_nChunkBytes, nBytes, nDone);
    lock.lock();
    std::size_t nLeft = nDone;
    for (std::uint64_t i = 0; i < nCount; ++i) {
      const std::size_t nChunk = ChunkBytes(nFirst + i);
      m_done[nSlot + i] = std::min(nLeft, nChunk);
      if (nError != 0 && nLeft < nChunk) {
        m_nError = nError;
        m_nFailedChunk = nFirst + i;
        m_chunkWake.notify_all();
        return;
      }
      nLeft -= m_done[nSlot + i];
      ++m_nRead;
    }
    m_chunkWake.notify_all();
  }
}

CChunkWindow::CChunk CChunkWindow::Take(std::size_t nReader) {
  std::size_t nChunks = 0;
  return TakeSeveral(nReader, 1, nChunks);
}

CChunkWindow::CChunk CChunkWindow::TakeSeveral(std::size_t nReader, std::size_t nMost, std::size_t& nChunks) {
  nChunks = 1;
  std::unique_lock lock(m_mutex);
  const std::uint64_t nChunk = m_readers[nReader].nPosition;
  if (nChunk >= m_nChunks) return CChunk{nullptr, 0, EIO};
  m_chunkWake.wait(lock, [&] { return m_bStop || m_nRead > nChunk || (m_nError != 0 && m_nFailedChunk <= nChunk); });
  if (m_nRead > nChunk) {
    const std::size_t nSlot = static_cast<std::size_t>(nChunk % m_nSlots);
    std::size_t nBytes = m_done[nSlot];
    // Only whole chunks are followed by more: the bytes stay one stretch.
    while (nChunks < nMost && nChunk + nChunks < m_nRead && nSlot + nChunks < m_nSlots &&
           m_done[nSlot + nChunks - 1] == m_nChunkBytes)
      nBytes += m_done[nSlot + nChunks++];
    return CChunk{m_ring.get() + nSlot * m_nChunkBytes, nBytes, 0};
  }
  if (m_bStop) return CChunk{nullptr, 0, ECANCELED};
  // The failed read may have delivered the start of its chunk, which tells
  // where it failed; the chunks after it hold nothing.
  const std::size_t nSlot = static_cast<std::size_t>(nChunk % m_nSlots);
  return CChunk{m_ring.get() + nSlot * m_nChunkBytes, nChunk == m_nFailedChunk ? m_done[nSlot] : 0, m_nError};
}

void CChunkWindow::Release(std::size_t nReader, std::size_t nChunks) {
  bool bWake = false;
  {
    std::lock_guard lock(m_mutex);
    m_readers[nReader].nPosition += nChunks;
    bWake = m_bStreamWaits && ReadFits();
  }
  if (bWake) m_readerWake.notify_all();
}

void CChunkWindow::Leave(std::size_t nReader) {
  {
    std::lock_guard lock(m_mutex);
    m_readers[nReader].bIn = false;
  }
  m_readerWake.notify_all();
}

void CChunkWindow::Stop() {
  {
    std::lock_guard lock(m_mutex);
    m_bStop = true;
  }
  m_readerWake.notify_all();
  m_chunkWake.notify_all();
}
