#pragma once
#include <QDialog>
#include <QRect>
#include <utility>
#include <vector>
#include <string>

#include "ui/DialogTemplate.h"
#include "ui/DialogUnits.h"

class CDialog;

// One direction of data exchange between a dialog's members and its controls.
class CDataExchange {
public:
  CDataExchange(CDialog* pDlgWnd, bool bSaveAndValidate)
      : m_pDlgWnd(pDlgWnd), m_bSaveAndValidate(bSaveAndValidate) {}
  CDialog* m_pDlgWnd;
  bool m_bSaveAndValidate;  // true: controls to members
};

// A modal dialog built from a template in dialog units. Its controls are
// plain Qt widgets, which a derived dialog can replace by its own member
// controls through DDX_Control. Buttons and the check box report clicks as
// commands with their control id; Enter and Escape follow the dialog manager
// of the original desktop: Enter is the command of the focused push button,
// else of the default button, else IDOK; Escape and the close box are IDCANCEL.
class CDialog : public QDialog {
public:
  explicit CDialog(int nTemplateId, QWidget* pParent = nullptr);
  ~CDialog() override;

  // Creates the window and its controls, initialises it and runs it modally.
  // Returns the value given to EndDialog (IDOK, IDCANCEL, ...) or -1 when the
  // window could not be created.
  int DoModal();
  // Creates the window and its controls from the template once; false when
  // the template is missing.
  bool CreateFromTemplate();
  void EndDialog(int nResult);

  bool UpdateData(bool bSaveAndValidate = true);
  QWidget* GetDlgItem(int nId) const;
  // A control's rectangle relative to the client area's top-left corner.
  QRect GetItemClientRect(int nId) const;
  QRect GetClientRect() const;
  QPoint GetClientOrigin() const;
  const DlgTemplate& GetTemplate() const { return m_template; }
  const DialogBaseUnits& GetBaseUnits() const { return m_units; }
  void GotoDlgCtrl(int nId);
  // Delivers command nId as if control nId had been clicked.
  void SendCommand(int nId);

  // Puts widget in the place of control nId (DDX_Control).
  void AttachControl(int nId, QWidget& widget);
  // The caption of a control, also of one that shows an icon instead.
  QString GetDlgItemText(int nId) const;

protected:
  virtual void DoDataExchange(CDataExchange*) {}
  // Returns true to have the focus put on the first control with a tab stop.
  virtual bool OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void OnCommand(int nId);
  // Paints the client area; the painter's origin is the client area's.
  virtual void OnEraseBkgnd(QPainter& painter, const QRect& rcClient);

  void keyPressEvent(QKeyEvent* pEvent) override;
  void closeEvent(QCloseEvent* pEvent) override;
  void reject() override;
  void paintEvent(QPaintEvent* pEvent) override;

private:
  QWidget* CreateControl(const DlgItem& item);
  void ApplyItemState(const DlgItem& item, QWidget& widget);
  void ConnectCommand(int nId, QWidget& widget);
  void RebuildTabOrder();
  void FocusFirstTabStop();
  int FrameWidth() const;
  void PaintFrame(QPainter& painter);
  int EnterCommand() const;

  int m_nTemplateId;
  bool m_bCreated = false;
  bool m_bEnding = false;
  DlgTemplate m_template;
  DialogBaseUnits m_units;
  // In template order; statics that nobody addresses share the id -1.
  std::vector<std::pair<int, QWidget*>> m_controls;
};

void DDX_Control(CDataExchange* pDX, int nId, QWidget& control);
void DDX_Text(CDataExchange* pDX, int nId, std::string& strValue);
void DDX_Check(CDataExchange* pDX, int nId, int& bValue);
