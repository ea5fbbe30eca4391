/*
 * A single helper thread runs one borrowed request at a time. Carry posts a pointer to it and
 * waits with WaitServed until Loop reports the result. Both sides share the request pointer, the
 * result and the flags under m_mutex.
 */
#include "imaging/RequestCarrier.h"

#include "imaging/EngineWait.h"

// m_helper is declared last, so the mutex, condition variables and flags already exist when Loop
// starts.
CRequestCarrier::CRequestCarrier() : m_helper(&CRequestCarrier::Loop, this) {}

CRequestCarrier::~CRequestCarrier() {
  {
    std::lock_guard lock(m_mutex);
    m_bStop = true;
  }
  m_wake.notify_one();
  // Joins after Loop saw m_bStop, which it checks before taking any request.
  m_helper.join();
}

int CRequestCarrier::Carry(const std::function<int()>& fnRequest) {
  std::unique_lock lock(m_mutex);
  // Only the address is kept; fnRequest outlives its run because Carry does not return before
  // m_bDone.
  m_pRequest = &fnRequest;
  m_bDone = false;
  m_wake.notify_one();
  WaitServed(m_done, lock, [this] { return m_bDone; });
  return m_nResult;
}

void CRequestCarrier::Loop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_bStop || m_pRequest; });
    if (m_bStop) return;
    const std::function<int()>* pRequest = m_pRequest;
    m_pRequest = nullptr;
    // The lock is released during the request, so the owner's ticks in WaitServed can take it and
    // serve the front end.
    lock.unlock();
    const int nResult = (*pRequest)();
    lock.lock();
    m_nResult = nResult;
    m_bDone = true;
    m_done.notify_one();
  }
}
