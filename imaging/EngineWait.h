#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CProgressHost;
class CServedSeam;

// While an operation runs, the thread that runs it (the one of the user
// interface) never blocks on the device for longer than a tick: it waits in
// ticks and serves its front end between them, so the window repaints and
// Escape or Ctrl-C is answered while a slow request is in flight.
constexpr std::chrono::milliseconds WAIT_TICK{20};

// For its lifetime, pHost is the front end served on the calling thread,
// with the cancel question of the engine that runs. The outermost scope also
// has the device requests made on this thread carried by a helper thread,
// so that waiting for them is served too. Scopes nest; the innermost one's
// question counts.
class CWaitScope {
public:
  CWaitScope(CProgressHost* pHost, std::string strQuestion);
  ~CWaitScope();
  CWaitScope(const CWaitScope&) = delete;
  CWaitScope& operator=(const CWaitScope&) = delete;

  // Nothing is left to cancel (the run ended): waits go on being served,
  // without the question.
  void Quiet() { m_strQuestion.clear(); }

private:
  friend const std::atomic<bool>* CancelPending();
  friend void ServeWait();

  CProgressHost* m_pHost;
  std::string m_strQuestion;
  std::thread::id m_thread;
  CWaitScope* m_pOuter;
  std::unique_ptr<CServedSeam> m_pSeam;
  bool m_bServing = false;
  std::atomic<bool> m_bCancelPending{false};  // confirmed while a request was in flight
};

// Set once the user confirmed cancelling the run of the calling thread's
// scope while it waited; null without a scope. The engine's helpers read it
// to begin no further request for a run that is about to end.
const std::atomic<bool>* CancelPending();

// One tick of service for the scope of the calling thread; nothing on any
// other thread (the helpers of an engine wait plainly).
void ServeWait();

// Waits on cv until pred holds, serving the front end every tick.
template <class Pred>
void WaitServed(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Pred pred) {
  while (!cv.wait_for(lock, WAIT_TICK, pred)) {
    lock.unlock();
    ServeWait();
    lock.lock();
  }
}
