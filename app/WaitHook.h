#pragma once
#include <functional>

// Some requests block for as long as a person takes: a system service that
// asks for a password before it hands over a disk. While the thread that made
// such a request waits for it, a front end with a window must keep painting
// that window. It installs a hook here; the request then runs on a thread of
// its own and the waiting thread calls the hook every few milliseconds.
class CWaitHook {
public:
  virtual ~CWaitHook() = default;
  // Lets the events that arrived meanwhile through; must not block.
  virtual void Pump() = 0;
};

// Installs pHook for the whole process; nullptr removes it.
void SetWaitHook(CWaitHook* pHook);

// Runs fnWork and returns when it has finished (an exception it throws comes
// out here). With a hook installed fnWork runs on another thread while this
// one pumps; without one it runs right here.
void RunWhileWaiting(const std::function<void()>& fnWork);
