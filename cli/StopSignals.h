#pragma once

// Signals that end a run from outside: SIGTERM and SIGHUP always, and SIGINT
// where no terminal can ask the cancel question. They end the run like a
// confirmed cancel (cancelled caption, what was written flushed, helper
// threads joined), and the process then dies by the same signal, so that a
// calling shell sees it (exit status 128+N) and a loop over disks stops.

// While alive: the stop signals are caught and remembered instead of ending
// the process at once, and a waiting ReadKey returns. bWithInterrupt adds
// SIGINT, for a run without a terminal. The previous handlers come back on
// destruction.
class CStopSignalCatcher {
public:
  explicit CStopSignalCatcher(bool bWithInterrupt);
  ~CStopSignalCatcher();
  CStopSignalCatcher(const CStopSignalCatcher&) = delete;
  CStopSignalCatcher& operator=(const CStopSignalCatcher&) = delete;

private:
  bool m_bWithInterrupt;
};

// The first stop signal caught; 0 while none was.
int CaughtStopSignal();

// When a stop signal was caught: flushes the standard streams and ends the
// process by that signal, with its default action. Returns only when none
// was caught.
void EndByCaughtSignal();
