#include "ui/SelectDiskDrive.h"

#include "app/Messages.h"
#include "imaging/engines/DiskAccess.h"
#include "ui/ControlIds.h"

CSelectDiskDrive::CSelectDiskDrive(int nMode, QWidget* pParent)
    : CDialog(129, pParent), m_nMode(nMode) {}

CSelectDiskDrive::~CSelectDiskDrive() = default;

void CSelectDiskDrive::DoDataExchange(CDataExchange* pDX) { DDX_Control(pDX, IDC_DISK_LIST, m_list); }

bool CSelectDiskDrive::OnInitDialog() {
  CDialog::OnInitDialog();
  m_list.setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list.ResetContent();
  DiskAccess disk;
  if (!disk.EnumerateDisks(m_arrDisks, m_nMode)) m_arrDisks.clear();
  FillList();
  if (!m_arrDisks.empty()) m_list.SetCurSel(0);
  m_pDiskWatch = std::make_unique<CDiskWatchNotifier>([this] { OnDisksChanged(); });
  return true;
}

// An empty list says why, on a line that cannot be chosen: without the
// protection switch only removable disks are offered.
void CSelectDiskDrive::FillList() {
  // The note is longer than a disk's line: it wraps within the box.
  m_list.setWordWrap(m_arrDisks.empty());
  if (m_arrDisks.empty()) {
    const int nIndex = m_list.AddString(QString::fromStdString(
        m_nMode == 0 ? LoadMessage(177, "NO_DISK_TO_CHOOSE") : std::string()));
    m_list.SetItemData(nIndex, -1);
    if (QListWidgetItem* pItem = m_list.item(nIndex)) {
      pItem->setFlags(Qt::NoItemFlags);
      pItem->setToolTip(pItem->text());
    }
    return;
  }
  for (std::size_t j = 0; j < m_arrDisks.size(); ++j) {
    const int nIndex = m_list.AddString(QString::fromStdString(m_arrDisks[j].m_strLabel));
    m_list.SetItemData(nIndex, static_cast<std::intptr_t>(j));
    m_list.SetItemToolTip(nIndex, QString::fromStdString(DetailsText(m_arrDisks[j].m_details)));
  }
}

void CSelectDiskDrive::OnDisksChanged() {
  // The selection is remembered by what it names, not by its lines: lines
  // above it may come or go.
  std::vector<CDiskinfo> selected;
  for (const int nLine : m_list.GetSelectedLines()) {
    const std::intptr_t nEntry = m_list.GetItemData(nLine);
    if (nEntry >= 0 && static_cast<std::size_t>(nEntry) < m_arrDisks.size())
      selected.push_back(m_arrDisks[static_cast<std::size_t>(nEntry)]);
  }

  const bool bWasEmpty = m_arrDisks.empty();
  m_list.ResetContent();
  DiskAccess disk;
  if (!disk.EnumerateDisks(m_arrDisks, m_nMode)) m_arrDisks.clear();
  FillList();
  // A chosen disk that left is no longer chosen, so that OK never takes a
  // disk the user did not pick; a list that was empty chooses its first
  // line, as on opening.
  std::vector<int> lines;
  for (int i = 0; i < m_list.GetCount(); ++i) {
    const std::intptr_t nIndex = m_list.GetItemData(i);
    if (nIndex < 0) continue;
    const CDiskinfo& entry = m_arrDisks[static_cast<std::size_t>(nIndex)];
    for (const CDiskinfo& chosen : selected)
      if (entry.m_nDiskNumber == chosen.m_nDiskNumber && entry.m_strDrive == chosen.m_strDrive) lines.push_back(i);
  }
  if (lines.empty() && bWasEmpty && !m_arrDisks.empty()) lines.push_back(0);
  m_list.SetCurSel(lines.empty() ? -1 : lines.front());
  for (std::size_t i = 1; i < lines.size(); ++i) m_list.item(lines[i])->setSelected(true);
}

void CSelectDiskDrive::OnOK() {
  std::vector<int> entries;
  for (const int nLine : m_list.GetSelectedLines())
    if (const std::intptr_t nEntry = m_list.GetItemData(nLine); nEntry >= 0) entries.push_back(static_cast<int>(nEntry));
  // Disks are offered but none is chosen: OK waits for a choice.
  if (entries.empty() && !m_arrDisks.empty()) return;
  m_selectedEntries = entries;
  m_nSelected = entries.empty() ? -1 : entries.front();
  CDialog::OnOK();
}
