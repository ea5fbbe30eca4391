#pragma once
#include <functional>
#include <memory>

#include "imaging/run/RunChannel.h"
#include "imaging/run/RunThread.h"
#include "ui/GuiProgressHost.h"

class CProgressCtrl;

// An operation of the main window on a thread of its own: what it shows
// reaches the window through its channel, as steps the window carries out
// on its own thread when fnWake (called on the run's thread) has asked it
// to; fnEnded runs there once the operation is over.
struct CGuiRun {
  CGuiRun(CProgressCtrl& progress, std::function<void()> fnWake, std::function<void()> fnEnded)
      : view(progress), channel(view, std::move(fnWake)), fnEnded(std::move(fnEnded)) {}

  CGuiProgressHost view;
  CRunChannel channel;
  std::function<void()> fnEnded;
  std::unique_ptr<CRunThread> pThread;  // last: joined before the channel goes
};
