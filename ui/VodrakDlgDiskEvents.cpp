#include <vector>

#include "imaging/engines/DiskAccess.h"
#include "ui/ToolTipCtrl.h"
#include "ui/VodrakDlg.h"

void CVodrakDlg::OnDisksChanged() {
  // An engine holds the chosen disk, and the chooser's answer replaces the
  // selection anyway: both are caught up with once they are over.
  if (IsEngineRunning() || m_bChoosing) {
    m_bDisksChangedLater = true;
    return;
  }
  m_bDisksChangedLater = false;
  DiskAccess disk;
  std::vector<CDiskinfo> all;
  disk.EnumerateDisks(all, 1);
  std::set<int> present;
  for (const CDiskinfo& entry : all) present.insert(entry.m_nDiskNumber);

  // The kernel may give the chosen disk's name to another disk later; its
  // number is never given again, so the number tells whether it left.
  if (m_nSelDiskNumber >= 0 && !present.count(m_nSelDiskNumber)) ClearDiskSelection();
  std::erase_if(m_otherDisks, [&](const CDiskinfo& entry) { return !present.count(entry.m_nDiskNumber); });
  RefreshSelectedEntry(all);
  if (m_strTargetDisk.empty()) {
    // As at start-up: removable disks only, the first of the list.
    std::vector<CDiskinfo> removable;
    disk.EnumerateDisks(removable, 0);
    for (const CDiskinfo& entry : removable) {
      if (m_knownDisks.count(entry.m_nDiskNumber)) continue;
      SelectEntry(entry);
      break;
    }
  }
  m_knownDisks = present;
  ShowTargetDisk();
}

void CVodrakDlg::CatchUpDiskChanges() {
  if (m_bDisksChangedLater) OnDisksChanged();
}

// The chosen disk is still there: its line is taken again, so the field and
// its tooltip show the disk as it is now. A Restore may have replaced its
// volumes; then the first of its new volumes stands for it.
void CVodrakDlg::RefreshSelectedEntry(const std::vector<CDiskinfo>& all) {
  if (m_nSelDiskNumber < 0) return;
  const CDiskinfo* pFirst = nullptr;
  for (const CDiskinfo& entry : all) {
    if (entry.m_nDiskNumber != m_nSelDiskNumber) continue;
    if (entry.m_strDrive == m_strSelDrive) {
      SelectEntry(entry);
      return;
    }
    if (!pFirst) pFirst = &entry;
  }
  if (pFirst) SelectEntry(*pFirst);
}

// Only the disk field is written: text typed into the path and file fields
// since the last exchange stays as it is.
// With several disks chosen the field names them all, and its tooltip gives
// each one's line of the chooser.
void CVodrakDlg::ShowTargetDisk() {
  if (!m_otherDisks.empty()) m_strTargetDisk = SeveralDisksText();
  CDataExchange exchange(this, false);
  DDX_Text(&exchange, 1001, m_strTargetDisk);
  if (!m_pToolTip) return;
  QString strTip = m_strTargetDiskTip;
  const std::string strDetails = DetailsText(m_selDetails);
  if (!m_otherDisks.empty())
    strTip += QStringLiteral("\n") + SeveralDisksTip();
  else if (!strDetails.empty())
    strTip += QStringLiteral("\n") + QString::fromStdString(strDetails);
  m_pToolTip->UpdateTipText(GetDlgItem(1001), strTip);
}
