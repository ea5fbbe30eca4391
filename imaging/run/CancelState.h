#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

// Whether a run goes on, as its front end decided. The front end asks the
// cancel question the moment Escape or Ctrl-C arrives; the run keeps working
// until its next poll and waits there while the question is open, so the
// disk is not touched while the user decides. A stop signal confirms without
// a question.
class CCancelState {
public:
  // The run: the question for cancel requests from now on; empty while
  // there is nothing to cancel.
  void SetQuestion(const std::string& strQuestion);
  std::string Question() const;

  // The front end: a question is about to be asked. False when there is
  // nothing to ask about (no question set, or cancelling already confirmed).
  bool BeginQuestion();
  // The front end: the answer to the question begun.
  void Answer(bool bYes);
  // The front end: cancel without asking (a stop signal, the window closed).
  void Confirm();

  // The run's poll: waits while a question is open; true once confirmed.
  bool Poll();
  const std::atomic<bool>* Flag() const { return &m_bConfirmed; }
  bool Confirmed() const { return m_bConfirmed.load(); }

private:
  mutable std::mutex m_mutex;
  std::condition_variable m_answered;
  std::string m_strQuestion;
  bool m_bAsking = false;
  std::atomic<bool> m_bConfirmed{false};
};
