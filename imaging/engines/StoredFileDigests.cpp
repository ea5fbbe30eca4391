#include "imaging/engines/StoredFileDigests.h"

#include <algorithm>
#include <cstring>

namespace {

// Four pieces of the size the decoders read: the decoding runs ahead of the
// digests by a few pieces before it waits for them.
constexpr std::size_t SLOTS = 4;
constexpr std::size_t SLOT_BYTES = 1 << 20;

}  // namespace

CStoredFileDigests::CStoredFileDigests(std::uint64_t nFileBytes, bool bMd5, const std::atomic<bool>* pCancel)
    : m_nFileBytes(nFileBytes), m_bMd5(bMd5), m_pCancel(pCancel), m_slots(new Slot[SLOTS]) {
  Md5Begin(m_md5);
  for (std::size_t i = 0; i < SLOTS; ++i) m_slots[i].pBytes = std::make_unique_for_overwrite<std::uint8_t[]>(SLOT_BYTES);
  m_thread = std::thread(&CStoredFileDigests::Loop, this);
}

CStoredFileDigests::~CStoredFileDigests() {
  {
    const std::lock_guard lock(m_mutex);
    m_bStop = true;
  }
  m_filled.notify_one();
  m_thread.join();
}

void CStoredFileDigests::Digest(const std::uint8_t* pData, std::size_t nBytes) {
  m_sha.Add(pData, nBytes);
  if (m_bMd5) Md5Add(m_md5, pData, static_cast<std::uint32_t>(nBytes));
}

std::string CStoredFileDigests::Md5Text() { return m_bMd5 ? ::Md5Text(m_md5) : std::string(); }

void CStoredFileDigests::Take(std::uint64_t nOffset, const std::uint8_t* pData, std::size_t nBytes) {
  std::unique_lock lock(m_mutex);
  if (Cancelled()) m_bBroken = true;
  // A file that grew since it was opened is digested at the size it had.
  while (!m_bBroken && !m_bClosed && nOffset <= m_nNext && m_nNext < nOffset + nBytes && m_nNext < m_nFileBytes) {
    m_emptied.wait(lock, [this] { return m_nFilled < SLOTS || m_bBroken; });
    if (m_bBroken) return;
    const std::size_t nSkip = static_cast<std::size_t>(m_nNext - nOffset);
    const auto nPart = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::min(nBytes - nSkip, SLOT_BYTES), m_nFileBytes - m_nNext));
    Slot& slot = m_slots[(m_nFirst + m_nFilled) % SLOTS];
    // The thread leaves slots beyond the filled ones alone: copied unlocked.
    lock.unlock();
    std::memcpy(slot.pBytes.get(), pData + nSkip, nPart);
    slot.nBytes = nPart;
    lock.lock();
    ++m_nFilled;
    m_nNext += nPart;
    m_filled.notify_one();
  }
}

void CStoredFileDigests::Loop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_filled.wait(lock, [this] { return m_nFilled > 0 || m_bStop; });
    if (m_bStop) return;
    const Slot& slot = m_slots[m_nFirst];
    lock.unlock();
    const bool bCancelled = Cancelled();
    if (!bCancelled) Digest(slot.pBytes.get(), slot.nBytes);
    lock.lock();
    m_bBroken = m_bBroken || bCancelled;
    m_nFirst = (m_nFirst + 1) % SLOTS;
    --m_nFilled;
    m_emptied.notify_all();
  }
}

bool CStoredFileDigests::Finish(const ReadFn& fnRead) {
  {
    std::unique_lock lock(m_mutex);
    m_bClosed = true;
    m_emptied.wait(lock, [this] { return m_nFilled == 0; });
    if (m_bBroken) return false;
  }
  // The rest, here: the thread is idle, and the decoding is over.
  const auto pPiece = std::make_unique_for_overwrite<std::uint8_t[]>(SLOT_BYTES);
  while (m_nNext < m_nFileBytes) {
    if (Cancelled()) return false;
    const auto nAsk = static_cast<std::size_t>(std::min<std::uint64_t>(SLOT_BYTES, m_nFileBytes - m_nNext));
    std::size_t nDone = 0;
    if (fnRead(m_nNext, pPiece.get(), nAsk, nDone) != 0 || nDone == 0) return false;
    Digest(pPiece.get(), nDone);
    m_nNext += nDone;
  }
  return true;
}
