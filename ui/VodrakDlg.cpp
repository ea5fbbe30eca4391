/*
 * Sets up and tears down the main window and routes its commands. The constructor loads the icon
 * and connects the run timer to ServeRun, and DoDataExchange binds the controls and text fields to
 * members. OnCommand sends Escape to the cancel question and holds back every command but the
 * protection check box while an engine runs. The destructor ends any run before the tooltip object
 * goes.
 */
#include "ui/VodrakDlg.h"

#include "ui/GuiRun.h"

#include "app/MessageBox.h"
#include "ui/AboutDlg.h"
#include "ui/ControlIds.h"
#include "ui/SkinBitmap.h"
#include "ui/ToolTipCtrl.h"

namespace {
// The controls that a long command shuts off, in the order they are switched.
const int g_commandControls[] = {IDCANCEL,        IDOK,       IDC_CHOOSE_DISK, IDC_CHOOSE_FILE,
                                 IDC_MD5,         IDC_BACKUP, IDC_RESTORE,     IDC_VERIFY,
                                 IDC_TARGET_PATH, IDC_TARGET_FILE, IDC_MD5_TEXT};
}  // namespace

CVodrakDlg::CVodrakDlg(QWidget* pParent) : CDialog(102, pParent) {
  m_hIcon.addFile(QStringLiteral(":/pictures/icon128.png"), QSize(32, 32));
  m_hIcon.addFile(QStringLiteral(":/pictures/icon128-16.png"), QSize(16, 16));
  // The timer is started by StartRun and stopped by ServeRun once the run ends.
  connect(&m_runTick, &QTimer::timeout, this, &CVodrakDlg::ServeRun);
}

CVodrakDlg::~CVodrakDlg() {
  // The run's work and its end step refer to this window, so the run is cancelled and waited for
  // before any member is destroyed.
  EndRunNow();
  delete m_pToolTip;
}

void CVodrakDlg::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, IDC_CHOOSE_FILE, m_btnChooseFile);
  DDX_Control(pDX, IDC_RESTORE, m_btnRestore);
  DDX_Control(pDX, IDC_BACKUP, m_btnBackup);
  DDX_Control(pDX, IDC_VERIFY, m_btnVerify);
  DDX_Control(pDX, IDC_CHOOSE_DISK, m_btnChooseDisk);
  DDX_Control(pDX, IDC_PROGRESS, m_progress);
  DDX_Text(pDX, IDC_TARGET_DISK, m_strTargetDisk);
  DDX_Text(pDX, IDC_TARGET_PATH, m_strTargetPath);
  DDX_Text(pDX, IDC_TARGET_FILE, m_strTargetFile);
  DDX_Text(pDX, IDC_MD5_TEXT, m_strMd5);
  DDX_Control(pDX, IDC_MD5, m_btnMd5);
  DDX_Check(pDX, IDC_UNPROTECT, m_bUnprotect);
}

void CVodrakDlg::EnableCommandControls(bool bEnable) {
  for (int nId : g_commandControls) {
    // Identifiers with no control in the dialog are skipped.
    if (QWidget* pControl = GetDlgItem(nId)) pControl->setEnabled(bEnable);
  }
}

void CVodrakDlg::OnOK() {
  // Releases the title banner before the window closes.
  g_bmpSkin = QImage();
  CDialog::OnOK();
}

void CVodrakDlg::OnCommand(int nId) {
  // While an engine runs only the check box answers; the rest waits, so no
  // second engine and no end of the window can start under the running one.
  if (IsEngineRunning() && nId == IDCANCEL) {
    // Escape or the close box during a run asks the cancel question instead of opening the about
    // dialog.
    AskCancel();
    return;
  }
  if (IsEngineRunning() && nId != IDC_UNPROTECT) return;
  switch (nId) {
    case IDOK: OnOK(); break;
    // Without a run, Escape and the close box open the about dialog, so only OK closes the window.
    case IDCANCEL: OnInfo(); break;
    case IDC_CHOOSE_DISK: OnChooseDisk(); break;
    case IDC_CHOOSE_FILE: OnChooseFile(); break;
    case IDC_BACKUP: OnBackup(); break;
    case IDC_RESTORE: OnRestore(); break;
    case IDC_VERIFY: OnVerify(); break;
    case IDC_MD5: OnMd5(); break;
    case IDC_UNPROTECT: OnUnprotect(); break;
    default: break;
  }
}

void CVodrakDlg::OnInfo() {
  CAboutDlg dlg;
  dlg.DoModal();
}
