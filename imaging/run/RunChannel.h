#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "app/MessageBox.h"
#include "imaging/run/CancelState.h"
#include "imaging/run/ProgressHost.h"

// The way between a run on its worker thread and its front end's thread.
// The run sees a progress host and a message-box service; every call it
// makes becomes a step that the front end's thread carries out in order on
// its own host and boxes. A box or question waits for its answer on the
// worker; captions and positions do not wait. The cancel question is the
// front end's: it asks it the moment a request arrives, and the run's poll
// reads the answer.
class CRunChannel : public CProgressHost, public CMessageBoxService {
public:
  // front: the front end's own host (the progress bar, the terminal line).
  // fnWake is called on the worker when a step is queued that the front end
  // should carry out now (captions and positions: at most every
  // PROGRESS_WAKE); the window uses it to post a call of RunPending to its
  // thread, the terminal waits in WaitPending instead. Either also runs
  // RunPending on a tick of its own, for the captions queued quietly.
  explicit CRunChannel(CProgressView& front, std::function<void()> fnWake = {});
  CRunChannel(const CRunChannel&) = delete;
  CRunChannel& operator=(const CRunChannel&) = delete;

  // The run's side.
  void SetRange(std::uint32_t nUpper) override;
  void SetPos(std::uint32_t nPos) override;
  void SetCaption(const std::string& strCaption) override;
  void SetEndCaption(const RunEndCaption& end) override;
  void SetDone(std::uint64_t nDoneBytes, std::uint64_t nTotalBytes) override;
  bool PollCancel(const std::string& strQuestion) override;
  void SetCancelQuestion(const std::string& strQuestion) override { m_cancel.SetQuestion(strQuestion); }
  const std::atomic<bool>* CancelFlag() const override { return m_cancel.Flag(); }
  void WaitWhileAsking() override { m_cancel.Poll(); }
  int Show(const std::string& strText, unsigned nStyle) override;
  // Any other step for the front end's thread, in order with the rest.
  void Post(std::function<void()> fnStep);
  // The run is over: after its last step, Ended() becomes true.
  void Close();

  // The front end's side.
  // Carries out the steps queued so far. A step that shows a box may let
  // the front end's events through; a call from inside it returns at once.
  void RunPending();
  // How long captions and positions may wait for the front end's tick.
  static constexpr std::chrono::milliseconds PROGRESS_WAKE{40};

  // Waits up to timeout for a step that wakes, or the end; true when there
  // is any step to carry out, or the end.
  bool WaitPending(std::chrono::milliseconds timeout);
  bool Ended();
  CCancelState& Cancel() { return m_cancel; }

private:
  void Queue(std::function<void()> fnStep, bool bQuiet);

  CProgressView& m_front;
  std::function<void()> m_fnWake;
  CCancelState m_cancel;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::function<void()>> m_steps;
  bool m_bEnded = false;
  bool m_bRunning = false;  // RunPending is on the stack
  bool m_bWake = false;     // a wake went out that RunPending has not answered
  std::chrono::steady_clock::time_point m_lastWake{};
};
