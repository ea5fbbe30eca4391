#include "imaging/digest/DigestThread.h"

#include <cstring>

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

void CDigestThread::Add(const void* pData, std::size_t nLength) {
  std::unique_lock lock(m_mutex);
  m_settled.wait(lock, [this] { return !m_bPending; });
  m_pending.resize(nLength);
  if (nLength != 0) std::memcpy(m_pending.data(), pData, nLength);
  m_bPending = true;
  lock.unlock();
  m_wake.notify_one();
}

void CDigestThread::Wait() {
  std::unique_lock lock(m_mutex);
  m_settled.wait(lock, [this] { return !m_bPending && !m_bBusy; });
}

void CDigestThread::Loop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_bPending || m_bStop; });
    if (m_bStop) return;
    m_working.swap(m_pending);
    m_bPending = false;
    m_bBusy = true;
    m_settled.notify_all();
    lock.unlock();
    m_fnDigest(m_working.data(), m_working.size());
    lock.lock();
    m_bBusy = false;
    m_settled.notify_all();
  }
}
