#include "imaging/run/RunChannel.h"

#include <memory>

CRunChannel::CRunChannel(CProgressView& front, std::function<void()> fnWake)
    : m_front(front), m_fnWake(std::move(fnWake)) {}

void CRunChannel::Post(std::function<void()> fnStep) { Queue(std::move(fnStep), false); }

// Every step is queued in order, but captions and positions wake the front
// end at most once per PROGRESS_WAKE: a run moves a chunk far more often
// than anyone can read a caption, and a wake for each would cost the run
// two thread switches per chunk. The front end's own tick picks up what
// was queued quietly.
void CRunChannel::Queue(std::function<void()> fnStep, bool bQuiet) {
  bool bWake = false;
  {
    std::lock_guard lock(m_mutex);
    m_steps.push_back(std::move(fnStep));
    const auto now = std::chrono::steady_clock::now();
    bWake = !m_bWake && (!bQuiet || now - m_lastWake >= PROGRESS_WAKE);
    if (bWake) {
      m_bWake = true;
      m_lastWake = now;
    }
  }
  if (!bWake) return;
  m_changed.notify_all();
  if (m_fnWake) m_fnWake();
}

void CRunChannel::SetRange(std::uint32_t nUpper) {
  Queue([this, nUpper] { m_front.SetRange(nUpper); }, true);
}

void CRunChannel::SetPos(std::uint32_t nPos) {
  Queue([this, nPos] { m_front.SetPos(nPos); }, true);
}

void CRunChannel::SetCaption(const std::string& strCaption) {
  Queue([this, strCaption] { m_front.SetCaption(strCaption); }, true);
}

void CRunChannel::SetEndCaption(const RunEndCaption& end) {
  Queue([this, end] { m_front.SetEndCaption(end); }, false);
}

void CRunChannel::SetDone(std::uint64_t nDoneBytes, std::uint64_t nTotalBytes) {
  Queue([this, nDoneBytes, nTotalBytes] { m_front.SetDone(nDoneBytes, nTotalBytes); }, true);
}

bool CRunChannel::PollCancel(const std::string& strQuestion) {
  m_cancel.SetQuestion(strQuestion);
  return m_cancel.Poll();
}

int CRunChannel::Show(const std::string& strText, unsigned nStyle) {
  struct CAnswer {
    std::mutex mutex;
    std::condition_variable given;
    bool bGiven = false;
    int nButton = 0;
  };
  auto pAnswer = std::make_shared<CAnswer>();
  Post([pAnswer, strText, nStyle] {
    const int nButton = VodrakMessageBox(strText, nStyle);
    {
      std::lock_guard lock(pAnswer->mutex);
      pAnswer->nButton = nButton;
      pAnswer->bGiven = true;
    }
    pAnswer->given.notify_all();
  });
  std::unique_lock lock(pAnswer->mutex);
  pAnswer->given.wait(lock, [&] { return pAnswer->bGiven; });
  return pAnswer->nButton;
}

void CRunChannel::Close() {
  Post([this] {
    std::lock_guard lock(m_mutex);
    m_bEnded = true;
  });
}

void CRunChannel::RunPending() {
  std::unique_lock lock(m_mutex);
  if (m_bRunning) return;
  m_bRunning = true;
  m_bWake = false;
  while (!m_steps.empty()) {
    std::function<void()> fnStep = std::move(m_steps.front());
    m_steps.pop_front();
    lock.unlock();
    fnStep();
    lock.lock();
  }
  m_bRunning = false;
}

bool CRunChannel::WaitPending(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  m_changed.wait_for(lock, timeout, [this] { return m_bWake || m_bEnded; });
  return !m_steps.empty() || m_bEnded;
}

bool CRunChannel::Ended() {
  std::lock_guard lock(m_mutex);
  return m_bEnded;
}
