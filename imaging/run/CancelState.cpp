/*
 * Guards the question text and the asking flag with one mutex. Answer and Confirm wake Poll, which
 * blocks while a question is open and then returns the confirmed flag.
 */
#include "imaging/run/CancelState.h"

void CCancelState::SetQuestion(const std::string& strQuestion) {
  std::lock_guard lock(m_mutex);
  m_strQuestion = strQuestion;
}

std::string CCancelState::Question() const {
  std::lock_guard lock(m_mutex);
  return m_strQuestion;
}

bool CCancelState::BeginQuestion() {
  std::lock_guard lock(m_mutex);
  if (m_strQuestion.empty() || m_bConfirmed.load() || m_bAsking) return false;
  m_bAsking = true;
  return true;
}

void CCancelState::Answer(bool bYes) {
  {
    std::lock_guard lock(m_mutex);
    m_bAsking = false;
    if (bYes) m_bConfirmed.store(true);
  }
  m_answered.notify_all();
}

void CCancelState::Confirm() {
  {
    std::lock_guard lock(m_mutex);
    m_bConfirmed.store(true);
  }
  m_answered.notify_all();
}

bool CCancelState::Poll() {
  std::unique_lock lock(m_mutex);
  // A confirmed cancel also ends the wait, so Confirm releases a poll even while a question is
  // still open.
  m_answered.wait(lock, [this] { return !m_bAsking || m_bConfirmed.load(); });
  return m_bConfirmed.load();
}
