#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include <QString>

#include "imaging/run/ProgressHost.h"
#include "imaging/run/ProgressRate.h"

class CProgressCtrl;

// The main window's progress bar as the view of a run: its range, position
// and caption, set on the window's thread as the run's channel hands them
// over. Painting is coalesced by the bar itself, so captions set after every
// chunk cost no repaint each. While the run moves bytes, the window's title
// leads with the percent and the time left (the task bar shows it: the
// skinned window has no title bar of its own), and the bar's tooltip adds
// them with the speed; both come back as they were when the run is over.
class CGuiProgressHost : public CProgressView {
public:
  explicit CGuiProgressHost(CProgressCtrl& progress);
  ~CGuiProgressHost() override;
  CGuiProgressHost(const CGuiProgressHost&) = delete;
  CGuiProgressHost& operator=(const CGuiProgressHost&) = delete;

  void SetRange(std::uint32_t nUpper) override;
  void SetPos(std::uint32_t nPos) override;
  void SetCaption(const std::string& strCaption) override;
  void SetEndCaption(const RunEndCaption& end) override;
  void SetDone(std::uint64_t nDoneBytes, std::uint64_t nTotalBytes) override;

private:
  int Scaled(std::uint32_t nValue) const;
  void ShowRate(std::chrono::steady_clock::time_point now);

  CProgressCtrl& m_progress;
  int m_nShift = 0;  // the platform control's range is a signed 32-bit one
  const QString m_strTitle;
  const QString m_strToolTip;
  const std::string m_strTimeLeft;
  CProgressRate m_rate;
  std::chrono::steady_clock::time_point m_lastShown{};
};
