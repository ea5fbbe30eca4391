#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "imaging/ProgressHost.h"

class CKeyMode;
class CStopSignalCatcher;

// The progress host of vodrak-cli for one engine run. On a terminal the
// caption is shown in place on standard error as it changes, and Escape or
// Ctrl-C asks the engine's cancel question. Without one, only the caption the
// run ends with is printed, by Finish. A stop signal (SIGTERM, SIGHUP, and
// SIGINT without a terminal) cancels at the next poll without a question;
// the caller ends the process by it once the run is wound up.
class CTerminalHost : public CProgressHost {
public:
  CTerminalHost();
  ~CTerminalHost() override;
  CTerminalHost(const CTerminalHost&) = delete;
  CTerminalHost& operator=(const CTerminalHost&) = delete;

  // The engine's run begins: from here a stop signal ends it as a cancel.
  // Before (while the disk is opened) it ends the process at once, when
  // nothing has been written yet.
  void SetRange(std::uint32_t) override;
  void SetPos(std::uint32_t) override {}
  void SetCaption(const std::string& strCaption) override;
  bool PollCancel(const std::string& strQuestion) override;
  bool Waiting(const std::string& strQuestion) override;

  // After the engine returned: shows the last caption as a finished line.
  void Finish();
  // True when the user confirmed cancelling or a stop signal came.
  bool Cancelled() const { return m_bCancelled; }

private:
  bool Cancel();
  // Handles the cancel requests and stop signals that arrived; true once
  // cancelling is confirmed.
  bool TakeRequests(const std::string& strQuestion);
  void PaintPending();
  // Escape presses in keys; escape sequences of other keys (arrows, function
  // keys) are no cancel request.
  static int CountEscapes(const std::string& keys);

  const bool m_bInteractive;
  std::unique_ptr<CKeyMode> m_pKeyMode;
  // After the key mode: its handlers for SIGTERM and SIGHUP give way to
  // these for the run, and come back first.
  std::unique_ptr<CStopSignalCatcher> m_pStopSignals;
  std::string m_strCaption;
  bool m_bPainted = true;
  std::chrono::steady_clock::time_point m_lastPaint{};
  bool m_bCancelled = false;
};
