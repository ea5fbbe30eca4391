/*
 * Remembers an owner and sets each tool's tooltip on the tool itself; AddTool, UpdateTipText and
 * Activate do nothing until Create has been given an owner.
 */
#include "ui/ToolTipCtrl.h"

bool CToolTipCtrl::Create(QWidget* pOwner) {
  if (!pOwner) return false;
  m_pOwner = pOwner;
  m_pOwner->setAttribute(Qt::WA_AlwaysShowToolTips);
  return true;
}

void CToolTipCtrl::AddTool(QWidget* pTool, const QString& strText) {
  if (m_pOwner && pTool) pTool->setToolTip(strText);
}

void CToolTipCtrl::UpdateTipText(QWidget* pTool, const QString& strText) {
  if (m_pOwner && pTool) pTool->setToolTip(strText);
}

void CToolTipCtrl::Activate(bool bActivate) {
  if (m_pOwner) m_pOwner->setAttribute(Qt::WA_AlwaysShowToolTips, bActivate);
}
