#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <cstdint>

#include "imaging/ProgressHost.h"

class CProgressCtrl;

// Connects an engine to the main window's progress bar. The cancel poll lets
// the window's pending events through (so it repaints, moves and shows its
// tooltips) and asks the engine's question once for each Escape key press
// that arrived for that window. The events are let through at most every few
// milliseconds, so captions set after every chunk cost no repaint each.
class CGuiProgressHost : public QObject, public CProgressHost {
public:
  explicit CGuiProgressHost(CProgressCtrl& progress);
  ~CGuiProgressHost() override;

  void SetRange(std::uint32_t nUpper) override;
  void SetPos(std::uint32_t nPos) override;
  void SetCaption(const std::string& strCaption) override;
  bool PollCancel(const std::string& strQuestion) override;
  bool Waiting(const std::string& strQuestion) override;

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  int Scaled(std::uint32_t nValue) const;
  void Pump();
  // Asks strQuestion once for each Escape press noted; true on a Yes.
  bool AskForEscapes(const std::string& strQuestion);

  CProgressCtrl& m_progress;
  QElapsedTimer m_lastPump;
  int m_nShift = 0;       // the platform control's range is a signed 32-bit one
  int m_nEscapes = 0;     // Escape presses not yet asked about
  bool m_bPumping = false;
  bool m_bConfirmed = false;  // a Yes given while the engine waited
};
