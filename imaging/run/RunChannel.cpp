#include "imaging/run/RunChannel.h"

#include <memory>

CRunChannel::CRunChannel(CProgressView& front, std::function<void()> fnWake)
    : m_front(front), m_fnWake(std::move(fnWake)) {}

void CRunChannel::Post(std::function<void()> fnStep) {
  bool bFirst = false;
  {
    std::lock_guard lock(m_mutex);
    bFirst = m_steps.empty();
    m_steps.push_back(std::move(fnStep));
  }
  m_changed.notify_all();
  // One wake-up for a batch: the steps queued behind it are carried out by
  // the same RunPending.
  if (bFirst && m_fnWake) m_fnWake();
}

void CRunChannel::SetRange(std::uint32_t nUpper) {
  Post([this, nUpper] { m_front.SetRange(nUpper); });
}

void CRunChannel::SetPos(std::uint32_t nPos) {
  Post([this, nPos] { m_front.SetPos(nPos); });
}

void CRunChannel::SetCaption(const std::string& strCaption) {
  Post([this, strCaption] { m_front.SetCaption(strCaption); });
}

void CRunChannel::SetDone(std::uint64_t nDoneBytes, std::uint64_t nTotalBytes) {
  Post([this, nDoneBytes, nTotalBytes] { m_front.SetDone(nDoneBytes, nTotalBytes); });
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
  return m_changed.wait_for(lock, timeout, [this] { return !m_steps.empty() || m_bEnded; });
}

bool CRunChannel::Ended() {
  std::lock_guard lock(m_mutex);
  return m_bEnded;
}
