#include "ui/GuiProgressHost.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <climits>

#include "app/MessageBox.h"
#include "ui/ProgressCtrl.h"

namespace {
// Pending events are let through at most this often while a run goes on.
constexpr qint64 kPumpIntervalMs = 16;
}

CGuiProgressHost::CGuiProgressHost(CProgressCtrl& progress) : m_progress(progress) {
  m_lastPump.start();
  QCoreApplication::instance()->installEventFilter(this);
}

CGuiProgressHost::~CGuiProgressHost() {
  QCoreApplication::instance()->removeEventFilter(this);
}

int CGuiProgressHost::Scaled(std::uint32_t nValue) const {
  return static_cast<int>(nValue >> m_nShift);
}

void CGuiProgressHost::SetRange(std::uint32_t nUpper) {
  m_nShift = 0;
  while ((nUpper >> m_nShift) > static_cast<std::uint32_t>(INT_MAX)) ++m_nShift;
  m_progress.SetRange32(0, Scaled(nUpper));
}

void CGuiProgressHost::SetPos(std::uint32_t nPos) { m_progress.SetPos(Scaled(nPos)); }

void CGuiProgressHost::SetCaption(const std::string& strCaption) {
  m_progress.SetWindowText(QString::fromStdString(strCaption));
}

void CGuiProgressHost::Pump() {
  m_bPumping = true;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  m_bPumping = false;
  m_lastPump.restart();
}

bool CGuiProgressHost::AskForEscapes(const std::string& strQuestion) {
  while (m_nEscapes > 0) {
    --m_nEscapes;
    if (VodrakMessageBox(strQuestion, MB_YESNO | MB_ICONEXCLAMATION) == IDYES) {
      m_nEscapes = 0;
      return true;
    }
  }
  return false;
}

bool CGuiProgressHost::PollCancel(const std::string& strQuestion) {
  if (m_lastPump.elapsed() >= kPumpIntervalMs) Pump();
  if (m_bConfirmed) {
    m_bConfirmed = false;
    m_nEscapes = 0;
    return true;
  }
  return AskForEscapes(strQuestion);
}

// The engine waits for the device: the window repaints and moves, and an
// Escape is asked about at once; the run ends at the poll after the request
// in flight returned.
bool CGuiProgressHost::Waiting(const std::string& strQuestion) {
  Pump();
  if (!strQuestion.empty() && !m_bConfirmed) m_bConfirmed = AskForEscapes(strQuestion);
  return m_bConfirmed;
}

bool CGuiProgressHost::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (!m_bPumping || pEvent->type() != QEvent::KeyPress) return false;
  auto* pKey = static_cast<QKeyEvent*>(pEvent);
  auto* pWidget = qobject_cast<QWidget*>(pWatched);
  if (pKey->key() != Qt::Key_Escape || !pWidget || pWidget->window() != m_progress.window()) {
    return false;
  }
  ++m_nEscapes;
  return true;
}
