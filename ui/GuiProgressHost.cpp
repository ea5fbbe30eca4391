/*
 * Forwards a run's range, position and captions to the progress bar, shifting unsigned 32-bit
 * values into the control's signed range. It also feeds byte counts into a rate tracker, whose
 * summary goes into the window title and the tooltip at most every 250 ms. The title and tooltip
 * read at construction are restored by the destructor.
 */
#include "ui/GuiProgressHost.h"

#include <climits>

#include "ui/ProgressCtrl.h"

namespace {

// The title and tooltip change at most this often: the task bar repaints
// for each title.
constexpr std::chrono::milliseconds SHOW_INTERVAL{250};

}  // namespace

// The title and tooltip are saved before any run text is added, so ShowRate can join them to the
// summary and the destructor can put them back.
CGuiProgressHost::CGuiProgressHost(CProgressCtrl& progress)
    : m_progress(progress),
      m_strTitle(progress.window()->windowTitle()),
      m_strToolTip(progress.toolTip()),
      m_strTimeLeft(TimeLeftText()) {}

CGuiProgressHost::~CGuiProgressHost() {
  m_progress.window()->setWindowTitle(m_strTitle);
  m_progress.setToolTip(m_strToolTip);
}

int CGuiProgressHost::Scaled(std::uint32_t nValue) const { return static_cast<int>(nValue >> m_nShift); }

// The shift is the smallest that brings nUpper within INT_MAX: 0xFFFFFFFF needs one, which gives
// INT_MAX as the bar's upper end. SetPos applies the same shift, so positions stay in proportion.
void CGuiProgressHost::SetRange(std::uint32_t nUpper) {
  m_nShift = 0;
  while ((nUpper >> m_nShift) > static_cast<std::uint32_t>(INT_MAX)) ++m_nShift;
  m_progress.SetRange32(0, Scaled(nUpper));
}

void CGuiProgressHost::SetPos(std::uint32_t nPos) { m_progress.SetPos(Scaled(nPos)); }

// The window renders the end in its own language, on its own thread.
void CGuiProgressHost::SetEndCaption(const RunEndCaption& end) { SetCaption(EndCaptionText(end)); }

void CGuiProgressHost::SetCaption(const std::string& strCaption) {
  m_progress.SetWindowText(QString::fromStdString(strCaption));
}

void CGuiProgressHost::SetDone(std::uint64_t nDoneBytes, std::uint64_t nTotalBytes) {
  const auto now = std::chrono::steady_clock::now();
  // A count of zero starts a new measurement over nTotalBytes; later counts are recorded against
  // it.
  if (nDoneBytes == 0) {
    m_rate.Begin(nTotalBytes, now);
  } else {
    m_rate.Record(nDoneBytes, now);
  }
  // Updates that come within 250 ms of the last one shown are skipped, except one that reaches the
  // total, so the final figures are shown.
  if (now - m_lastShown < SHOW_INTERVAL && nDoneBytes < nTotalBytes) return;
  ShowRate(now);
}

void CGuiProgressHost::ShowRate(std::chrono::steady_clock::time_point now) {
  m_lastShown = now;
  const QString strTitle = QString::fromStdString(ProgressSummary(m_rate, now, m_strTimeLeft, false));
  // The summary leads the saved title, joined by " - ", or stands alone when there was no title.
  // The tooltip does it the other way round: the saved text comes first and the summary goes on a
  // new line.
  m_progress.window()->setWindowTitle(m_strTitle.isEmpty() ? strTitle : strTitle + QStringLiteral(" - ") + m_strTitle);
  const QString strTip = QString::fromStdString(ProgressSummary(m_rate, now, m_strTimeLeft));
  m_progress.setToolTip(m_strToolTip.isEmpty() ? strTip : m_strToolTip + QStringLiteral("\n") + strTip);
}
