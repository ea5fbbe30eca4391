#include <QPointer>
#include <exception>

#include "app/MessageBox.h"
#include "app/Messages.h"
#include "device/DeviceSeam.h"
#include "imaging/DiskAccess.h"
#include "imaging/OperationChecks.h"
#include "imaging/OperationRun.h"
#include "ui/ControlIds.h"
#include "ui/GuiProgressHost.h"
#include "ui/VodrakDlg.h"

namespace {

bool ReadFileStatus(const std::string& strPath, FileStatus& status) {
  return !strPath.empty() && GetDeviceSeam().GetFileStatus(strPath, status) == 0 && status.bExists;
}

}  // namespace

void CVodrakDlg::OnBackup() {
  ClearOutcome();
  UpdateData(true);
  const COperationInput in{m_nSelDiskNumber, m_nSelDiskSize, m_strTargetPath, m_strTargetFile, nullptr};
  COperation op;
  if (CheckBackup(in, op) != Decision::GoOn) return;
  RunFrame(op, IDC_BACKUP);
}

void CVodrakDlg::OnRestore() {
  ClearOutcome();
  UpdateData(true);
  COperation op;
  if (CheckMeasuring(CheckRestore, op) != Decision::GoOn) return;
  RunFrame(op, IDC_RESTORE);
}

void CVodrakDlg::OnVerify() {
  ClearOutcome();
  UpdateData(true);
  COperation op;
  if (CheckMeasuring(CheckVerify, op) != Decision::GoOn) return;
  RunFrame(op, IDC_RESTORE);
}

Decision CVodrakDlg::CheckMeasuring(Decision (*pfnCheck)(const COperationInput&, COperation&), COperation& op) {
  // Measuring a gzip or bzip2 image reads it through once: the bar shows how
  // far, Escape can stop it, and no other command starts meanwhile.
  CGuiProgressHost host(m_progress);
  COperationInput in{m_nSelDiskNumber, m_nSelDiskSize, m_strTargetPath, m_strTargetFile, &host};
  m_bEngineRunning = true;
  const Decision decision = pfnCheck(in, op);
  m_bEngineRunning = false;
  m_progress.SetPos(0);
  return decision;
}

void CVodrakDlg::ClearOutcome() {
  // A run that never starts must not leave an earlier run's "completed" on
  // the bar as if it were its own.
  m_progress.SetWindowText(QString());
}

void CVodrakDlg::RunFrame(const COperation& op, int nFocusId) {
  EnableCommandControls(false);
  GotoDlgCtrl(IDC_TARGET_DISK);
  m_strMd5.clear();
  UpdateData(false);

  std::string strDigest;
  {
    CGuiProgressHost host(m_progress);
    m_bEngineRunning = true;
    try {
      // The digest text is empty unless the engine completed.
      RunOperation(op, m_nSelDiskNumber, m_strSelDrive, m_bUnprotect, &host, strDigest);
      m_strMd5 = strDigest;
    } catch (const std::exception& e) {
      // Whatever stopped the engine, the user gets the window back.
      VodrakMessageBox(e.what(), MB_OK | MB_ICONHAND);
    }
    m_bEngineRunning = false;
  }

  UpdateData(false);
  m_progress.SetPos(0);
  EnableCommandControls(true);
  GotoDlgCtrl(nFocusId);
  CatchUpDiskChanges();
}

void CVodrakDlg::OnMd5() {
  ClearOutcome();
  // The members as the last exchange left them: what was typed since is not read.
  const std::string strPath = BuildImagePath(m_strTargetPath, m_strTargetFile);
  FileStatus status;
  if (!ReadFileStatus(strPath, status)) {
    VodrakMessageBox(LoadMessage(114, "SELECT_TARGET_FILE_INFO"), MB_OK);
    return;
  }
  m_strMd5.clear();
  UpdateData(false);
  if (!ReadFileStatus(strPath, status)) return;

  // No second engine may start under the digest: the commands are shut off
  // for its run, and the focus goes back where it was.
  QPointer<QWidget> pFocus = focusWidget();
  EnableCommandControls(false);
  std::string strDigest;
  {
    CGuiProgressHost host(m_progress);
    DiskAccess disk;
    disk.m_pProgress = &host;
    m_bEngineRunning = true;
    try {
      if (disk.DigestFile(strPath, strDigest)) m_strMd5 = strDigest;
    } catch (const std::exception& e) {
      VodrakMessageBox(e.what(), MB_OK | MB_ICONHAND);
    }
    m_bEngineRunning = false;
  }
  m_progress.SetPos(0);
  UpdateData(false);
  EnableCommandControls(true);
  if (pFocus) pFocus->setFocus(Qt::OtherFocusReason);
  CatchUpDiskChanges();
}
