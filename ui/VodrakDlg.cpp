#include "ui/VodrakDlg.h"

#include "app/MessageBox.h"
#include "ui/AboutDlg.h"
#include "ui/SkinBitmap.h"
#include "ui/ToolTipCtrl.h"

namespace {
// The controls that a long command shuts off, in the order they are switched.
const int g_commandControls[] = {2, 1, 1000, 1004, 1010, 1005, 1006, 1022, 1003, 1002, 1008};
}  // namespace

CVodrakDlg::CVodrakDlg(QWidget* pParent) : CDialog(102, pParent) {
  m_hIcon.addFile(QStringLiteral(":/pictures/icon128.png"), QSize(32, 32));
  m_hIcon.addFile(QStringLiteral(":/pictures/icon128-16.png"), QSize(16, 16));
}

CVodrakDlg::~CVodrakDlg() { delete m_pToolTip; }

void CVodrakDlg::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, 1004, m_btnChooseFile);
  DDX_Control(pDX, 1006, m_btnRestore);
  DDX_Control(pDX, 1005, m_btnBackup);
  DDX_Control(pDX, 1022, m_btnVerify);
  DDX_Control(pDX, 1000, m_btnChooseDisk);
  DDX_Control(pDX, 1007, m_progress);
  DDX_Text(pDX, 1001, m_strTargetDisk);
  DDX_Text(pDX, 1003, m_strTargetPath);
  DDX_Text(pDX, 1002, m_strTargetFile);
  DDX_Text(pDX, 1008, m_strMd5);
  DDX_Control(pDX, 1010, m_btnMd5);
  DDX_Check(pDX, 1024, m_bUnprotect);
}

void CVodrakDlg::EnableCommandControls(bool bEnable) {
  for (int nId : g_commandControls) {
    if (QWidget* pControl = GetDlgItem(nId)) pControl->setEnabled(bEnable);
  }
}

void CVodrakDlg::OnOK() {
  g_bmpSkin = QImage();
  CDialog::OnOK();
}

void CVodrakDlg::OnCommand(int nId) {
  // While an engine runs only the check box answers; the rest waits, so no
  // second engine and no end of the window can start under the running one.
  if (m_bEngineRunning && nId != 1024) return;
  switch (nId) {
    case IDOK: OnOK(); break;
    case IDCANCEL: OnInfo(); break;
    case 1000: OnChooseDisk(); break;
    case 1004: OnChooseFile(); break;
    case 1005: OnBackup(); break;
    case 1006: OnRestore(); break;
    case 1022: OnVerify(); break;
    case 1010: OnMd5(); break;
    case 1024: OnUnprotect(); break;
    default: break;
  }
}

void CVodrakDlg::OnInfo() {
  CAboutDlg dlg;
  dlg.DoModal();
}
