/*
 * Runs the digest function on a worker thread, one lent piece at a time: m_bPending, guarded by
 * m_mutex, passes each piece from Lend to Loop and back, with m_wake waking the worker and
 * m_settled the waiting caller.
 */
#include "imaging/digest/DigestThread.h"

CDigestThread::CDigestThread(DigestFn fnDigest)
    : m_fnDigest(std::move(fnDigest)), m_thread(&CDigestThread::Loop, this) {}

CDigestThread::~CDigestThread() {
  {
    const std::lock_guard lock(m_mutex);
    m_bStop = true;
  }
  m_wake.notify_one();
  m_thread.join();
}

void CDigestThread::Lend(const void* pData, std::size_t nLength) {
  std::unique_lock lock(m_mutex);
  m_settled.wait(lock, [this] { return !m_bPending; });
  m_pData = pData;
  m_nLength = nLength;
  m_bPending = true;
  lock.unlock();
  m_wake.notify_one();
}

void CDigestThread::Wait() {
  std::unique_lock lock(m_mutex);
  m_settled.wait(lock, [this] { return !m_bPending; });
}

void CDigestThread::Loop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_bPending || m_bStop; });
    if (m_bPending) {
      lock.unlock();
      m_fnDigest(m_pData, m_nLength);
      lock.lock();
      m_bPending = false;
      m_settled.notify_all();
    }
    // A piece lent before the stop is digested before the thread exits.
    if (m_bStop) return;
  }
}
