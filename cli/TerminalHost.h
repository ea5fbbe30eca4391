#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "imaging/ProgressHost.h"

class CKeyMode;
class CInterruptCatcher;

// The progress host of vodrak-cli for one engine run. On a terminal the
// caption is shown in place on standard error as it changes, and Escape or
// Ctrl-C asks the engine's cancel question. Without one, Ctrl-C cancels at
// once and only the caption the run ends with is printed, by Finish.
class CTerminalHost : public CProgressHost {
public:
  CTerminalHost();
  ~CTerminalHost() override;
  CTerminalHost(const CTerminalHost&) = delete;
  CTerminalHost& operator=(const CTerminalHost&) = delete;

  void SetRange(std::uint32_t) override {}
  void SetPos(std::uint32_t) override {}
  void SetCaption(const std::string& strCaption) override;
  bool PollCancel(const std::string& strQuestion) override;
  bool Waiting(const std::string& strQuestion) override;

  // After the engine returned: shows the last caption as a finished line.
  void Finish();
  // True when the user confirmed cancelling.
  bool Cancelled() const { return m_bCancelled; }

private:
  // Escape presses in keys; escape sequences of other keys (arrows, function
  // keys) are no cancel request.
  static int CountEscapes(const std::string& keys);
  // Handles the cancel requests that arrived; true once cancelling is
  // confirmed (without a terminal, Ctrl-C confirms it at once).
  bool TakeRequests(const std::string& strQuestion);
  void PaintPending();

  const bool m_bInteractive;
  std::unique_ptr<CKeyMode> m_pKeyMode;
  std::unique_ptr<CInterruptCatcher> m_pInterrupts;
  std::string m_strCaption;
  bool m_bPainted = true;
  std::chrono::steady_clock::time_point m_lastPaint{};
  bool m_bCancelled = false;
};
