#include "imaging/EngineWait.h"

#include "device/DeviceSeam.h"
#include "imaging/ProgressHost.h"
#include "imaging/ServedSeam.h"

namespace {

// The innermost scope of this thread; helper threads have none.
thread_local CWaitScope* g_pWaitScope = nullptr;

}  // namespace

CWaitScope::CWaitScope(CProgressHost* pHost, std::string strQuestion)
    : m_pHost(pHost),
      m_strQuestion(std::move(strQuestion)),
      m_thread(std::this_thread::get_id()),
      m_pOuter(g_pWaitScope) {
  if (!m_pOuter) {
    m_pSeam = std::make_unique<CServedSeam>(GetDeviceSeam(), m_thread);
    SetDeviceSeam(m_pSeam.get());
  }
  g_pWaitScope = this;
}

CWaitScope::~CWaitScope() {
  g_pWaitScope = m_pOuter;
  if (m_pSeam) SetDeviceSeam(&m_pSeam->Inner());
}

void ServeWait() {
  CWaitScope* pScope = g_pWaitScope;
  if (!pScope || pScope->m_thread != std::this_thread::get_id() || !pScope->m_pHost) return;
  // The front end's service may run a nested event loop (the question box);
  // a wait inside it is not served again.
  if (pScope->m_bServing) return;
  pScope->m_bServing = true;
  if (pScope->m_pHost->Waiting(pScope->m_strQuestion)) pScope->m_bCancelPending = true;
  pScope->m_bServing = false;
}

const std::atomic<bool>* CancelPending() { return g_pWaitScope ? &g_pWaitScope->m_bCancelPending : nullptr; }
