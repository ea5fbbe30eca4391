/*
 * Lets the user pick the run's targets. OnChooseDisk shows the disk chooser modally and takes one
 * primary disk plus any other disks chosen, keeping only one entry per disk number. OnChooseFile
 * shows a file dialog and splits the chosen name into path and file. Both clear the MD5 field when
 * the target changes, because a digest belongs to what it was taken of.
 */
#include <QDir>
#include <QFileDialog>

#include <set>

#include "app/MessageBox.h"
#include "ui/ImageFileFilters.h"
#include "ui/CommandLinePath.h"
#include "ui/ControlIds.h"
#include "ui/SelectDiskDrive.h"
#include "ui/VodrakDlg.h"

void CVodrakDlg::ClearDiskSelection() {
  m_strTargetDisk.clear();
  m_strSelDrive.clear();
  m_nSelDiskSize = 0;
  // A disk number of -1 marks that no disk is selected.
  m_nSelDiskNumber = -1;
  m_selDetails = DiskDetails{};
  m_strSelLabel.clear();
  m_otherDisks.clear();
}

void CVodrakDlg::SelectEntry(const CDiskinfo& entry) {
  m_strTargetDisk = entry.m_strLabel;
  m_strSelLabel = entry.m_strLabel;
  m_nSelDiskNumber = entry.m_nDiskNumber;
  m_nSelDiskSize = entry.m_nDiskSize;
  m_strSelDrive = entry.m_strDrive;
  m_selDetails = entry.m_details;
}

void CVodrakDlg::OnChooseDisk() {
  CSelectDiskDrive chooser(m_bUnprotect, nullptr);
  // Command controls stay disabled and m_bChoosing stays set for as long as the chooser is open.
  EnableCommandControls(false);
  m_bChoosing = true;
  const int nResult = chooser.DoModal();
  m_bChoosing = false;
  // Taken after the chooser closes but before its result is applied, so the comparison further
  // down sees the old selection.
  const int nBefore = m_nSelDiskNumber;
  const std::string strBeforeDrive = m_strSelDrive;
  const std::size_t nOthersBefore = m_otherDisks.size();
  if (nResult == IDOK) {
    // A selected index outside the list, such as -1, clears the selection instead of indexing past
    // the array.
    if (chooser.m_nSelected >= 0 &&
        static_cast<std::size_t>(chooser.m_nSelected) < chooser.m_arrDisks.size()) {
      SelectEntry(chooser.m_arrDisks[static_cast<std::size_t>(chooser.m_nSelected)]);
      // Two volumes of one disk are that disk once.
      m_otherDisks.clear();
      std::set<int> chosen{m_nSelDiskNumber};
      // Entries from the second one on become other disks, and the set drops any whose disk number
      // is already chosen, including the primary disk's.
      for (std::size_t i = 1; i < chooser.m_selectedEntries.size(); ++i) {
        const CDiskinfo& entry = chooser.m_arrDisks[static_cast<std::size_t>(chooser.m_selectedEntries[i])];
        if (chosen.insert(entry.m_nDiskNumber).second) m_otherDisks.push_back(entry);
      }
    } else {
      ClearDiskSelection();
    }
  } else if (chooser.m_arrDisks.empty()) {
    ClearDiskSelection();
  }
  // A digest belongs to the disk or file it was taken of: another disk
  // empties the field, as another file does, and so does another choice of
  // several disks.
  if (m_nSelDiskNumber != nBefore || m_strSelDrive != strBeforeDrive || nOthersBefore != 0 ||
      !m_otherDisks.empty())
    m_strMd5.clear();
  EnableCommandControls(true);
  GotoDlgCtrl(IDC_RESTORE);
  UpdateData(false);
  ShowTargetDisk();
  m_progress.SetWindowText(QString());
  CatchUpDiskChanges();
}

void CVodrakDlg::OnChooseFile() {
  // Reads the fields first, so the dialog opens in the path as currently typed.
  UpdateData(true);
  QFileDialog dialog(nullptr, QString(), QString::fromStdString(m_strTargetPath));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("vrk"));
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  const QStringList filters = ImageFileFilters();
  dialog.setNameFilters(filters);
  // Preselects the name filter that matches the current file, out of the list ImageFileFilters
  // returns.
  dialog.selectNameFilter(FilterForFile(filters, QString::fromStdString(m_strTargetFile)));
  dialog.setWindowModality(Qt::ApplicationModal);
  // Clears any drag start, so a press made before the modal dialog does not move the window on a
  // later mouse move.
  m_ptDragStart = QPoint(0, 0);
  m_progress.SetWindowText(QString());
  // If the dialog is cancelled or returns no file, the path, the file and the digest all stay as
  // they were.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;

  const std::string strPathName = QDir::toNativeSeparators(dialog.selectedFiles().first()).toStdString();
  SplitImagePath(strPathName, m_strTargetPath, m_strTargetFile);
  m_strMd5.clear();
  UpdateData(false);
  m_ptDragStart = QPoint(0, 0);
}

void CVodrakDlg::OnUnprotect() { UpdateData(true); }
