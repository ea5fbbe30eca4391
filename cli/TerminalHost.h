#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "imaging/run/ProgressHost.h"
#include "imaging/run/ProgressRate.h"

class CKeyMode;
class CRunChannel;
class CStopSignalCatcher;

// vodrak-cli's side of one run, on the program's main thread while the run
// works on its own. On a terminal the caption is shown in place on standard
// error as it changes, after the percent, the speed and the time left, and
// repainted at least once a second even while nothing arrives; Escape or Ctrl-C asks the run's cancel question
// at once, whatever the run is waiting for. Without one, only the caption
// the run ends with is printed, by Finish. A stop signal (SIGTERM, SIGHUP,
// and SIGINT without a terminal) cancels without a question; the caller
// ends the process by it once the run is wound up.
class CTerminalHost : public CProgressView {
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
  void SetEndCaption(const RunEndCaption& end) override { SetCaption(EndCaptionText(end)); }
  void SetDone(std::uint64_t nDoneBytes, std::uint64_t nTotalBytes) override;

  // Carries out the run's steps (captions, boxes, questions) and answers
  // cancel requests until the run has ended.
  void Serve(CRunChannel& channel);
  // After the run: shows the last caption as a finished line.
  void Finish();

private:
  // Handles the cancel requests and stop signals that arrived.
  void TakeRequests(CRunChannel& channel);
  // Paints what is not shown yet, at once: a question refers to it.
  void PaintPending();
  // Paints when a change waited long enough, or the speed is a second old.
  void PaintWhenDue();
  void Paint(std::chrono::steady_clock::time_point now);
  // Escape presses in keys; escape sequences of other keys (arrows, function
  // keys) are no cancel request.
  static int CountEscapes(const std::string& keys);

  const bool m_bInteractive;
  std::unique_ptr<CKeyMode> m_pKeyMode;
  // After the key mode: its handlers for SIGTERM and SIGHUP give way to
  // these for the run, and come back first.
  std::unique_ptr<CStopSignalCatcher> m_pStopSignals;
  std::string m_strCaption;
  CProgressRate m_rate;
  const std::string m_strTimeLeft;
  bool m_bPainted = true;
  std::chrono::steady_clock::time_point m_lastPaint{};
};
