#pragma once
#include <QString>
#include <QWidget>

// The tooltip control of a dialog: each tool is a control whose whole window
// shows a text. Tips show also while the owner window is not active.
class CToolTipCtrl {
public:
  // False when there is no owner to show tips for.
  bool Create(QWidget* pOwner);
  void AddTool(QWidget* pTool, const QString& strText);
  // Replaces the text of a tool added before.
  void UpdateTipText(QWidget* pTool, const QString& strText);
  void Activate(bool bActivate);

private:
  QWidget* m_pOwner = nullptr;
};
