#pragma once
#include "app/WaitHook.h"

// While the core waits for a request that may take as long as a person at a
// password prompt, the window's pending events are let through, so it
// repaints and moves. Its commands are already shut off for the run that made
// the request. Installed for its lifetime.
class CGuiWaitHook : public CWaitHook {
public:
  CGuiWaitHook();
  ~CGuiWaitHook() override;
  CGuiWaitHook(const CGuiWaitHook&) = delete;
  CGuiWaitHook& operator=(const CGuiWaitHook&) = delete;

  void Pump() override;
};
