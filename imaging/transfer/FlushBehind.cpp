/*
 * Runs disk flushes on a helper thread behind the writes, keeping the write count each flush was
 * asked for and the count last acknowledged. Written starts a flush once half a window has been
 * written since the last request. It blocks while the writes are more than a window past the
 * acknowledged count. FlushAll waits for the flush in flight, then flushes on the caller's thread.
 * The first error is kept and returned from then on.
 */
#include "imaging/transfer/FlushBehind.h"

CFlushBehind::CFlushBehind(DeviceSeam& seam, OsHandle hDisk) : m_seam(seam), m_hDisk(hDisk) {}

CFlushBehind::~CFlushBehind() {
  {
    std::lock_guard lock(m_mutex);
    m_bStop = true;
  }
  m_changed.notify_all();
  if (m_flusher.joinable()) m_flusher.join();
}

// Called with m_mutex held. The writes that returned before this call are
// the ones the next flush covers.
void CFlushBehind::StartFlush(std::uint64_t nUpTo) {
  m_nRequested = nUpTo;
  m_bInFlight = true;
  // The thread is created with the first flush, so a run that never reaches half a window never
  // starts it.
  if (!m_flusher.joinable()) m_flusher = std::thread(&CFlushBehind::FlushLoop, this);
  m_changed.notify_all();
}

void CFlushBehind::FlushLoop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [&] { return m_bStop || m_bInFlight; });
    if (m_bStop) return;
    const std::uint64_t nUpTo = m_nRequested;
    lock.unlock();
    const int nError = m_seam.Flush(m_hDisk);
    lock.lock();
    if (nError != 0 && m_nError == 0) m_nError = nError;
    // A failed flush leaves m_nAcked where it was.
    if (nError == 0) m_nAcked = nUpTo;
    m_bInFlight = false;
    m_changed.notify_all();
  }
}

int CFlushBehind::Written(std::uint64_t nWritten) {
  std::unique_lock lock(m_mutex);
  if (m_nError == 0 && !m_bInFlight && nWritten - m_nRequested >= WINDOW_BYTES / 2) StartFlush(nWritten);
  while (m_nError == 0 && nWritten - m_nAcked > WINDOW_BYTES) {
    if (!m_bInFlight) StartFlush(nWritten);
    m_changed.wait(lock, [this] { return !m_bInFlight; });
  }
  return m_nError;
}

int CFlushBehind::FlushAll(std::uint64_t nWritten) {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return !m_bInFlight; });
  if (m_nError != 0) return m_nError;
  lock.unlock();
  const int nError = m_seam.Flush(m_hDisk);
  lock.lock();
  if (nError != 0) {
    m_nError = nError;
    return nError;
  }
  m_nAcked = nWritten;
  return 0;
}

std::uint64_t CFlushBehind::Acknowledged() {
  std::lock_guard lock(m_mutex);
  return m_nAcked;
}
