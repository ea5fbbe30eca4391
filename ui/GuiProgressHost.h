#pragma once
#include <cstdint>

#include "imaging/run/ProgressHost.h"

class CProgressCtrl;

// The main window's progress bar as the view of a run: its range, position
// and caption, set on the window's thread as the run's channel hands them
// over. Painting is coalesced by the bar itself, so captions set after every
// chunk cost no repaint each.
class CGuiProgressHost : public CProgressView {
public:
  explicit CGuiProgressHost(CProgressCtrl& progress) : m_progress(progress) {}

  void SetRange(std::uint32_t nUpper) override;
  void SetPos(std::uint32_t nPos) override;
  void SetCaption(const std::string& strCaption) override;

private:
  int Scaled(std::uint32_t nValue) const;

  CProgressCtrl& m_progress;
  int m_nShift = 0;  // the platform control's range is a signed 32-bit one
};
