#include "ui/GuiProgressHost.h"

#include <QString>
#include <climits>

#include "ui/ProgressCtrl.h"

int CGuiProgressHost::Scaled(std::uint32_t nValue) const { return static_cast<int>(nValue >> m_nShift); }

void CGuiProgressHost::SetRange(std::uint32_t nUpper) {
  m_nShift = 0;
  while ((nUpper >> m_nShift) > static_cast<std::uint32_t>(INT_MAX)) ++m_nShift;
  m_progress.SetRange32(0, Scaled(nUpper));
}

void CGuiProgressHost::SetPos(std::uint32_t nPos) { m_progress.SetPos(Scaled(nPos)); }

void CGuiProgressHost::SetCaption(const std::string& strCaption) {
  m_progress.SetWindowText(QString::fromStdString(strCaption));
}
