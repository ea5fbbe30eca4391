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
  // The selection is remembered by what it names, not by its line: lines
  // above it may come or go.
  const int nSelection = m_list.GetCurSel();
  CDiskinfo selected;
  const std::intptr_t nEntry = nSelection < 0 ? -1 : m_list.GetItemData(nSelection);
  if (nEntry >= 0 && static_cast<std::size_t>(nEntry) < m_arrDisks.size())
    selected = m_arrDisks[static_cast<std::size_t>(nEntry)];

  const bool bWasEmpty = m_arrDisks.empty();
  m_list.ResetContent();
  DiskAccess disk;
  if (!disk.EnumerateDisks(m_arrDisks, m_nMode)) m_arrDisks.clear();
  FillList();
  // A chosen disk that left leaves nothing chosen, so that OK never takes a
  // disk the user did not pick; a list that was empty chooses its first
  // line, as on opening.
  int nLine = bWasEmpty && !m_arrDisks.empty() ? 0 : -1;
  for (int i = 0; i < m_list.GetCount(); ++i) {
    const std::intptr_t nIndex = m_list.GetItemData(i);
    if (nIndex < 0) continue;
    const CDiskinfo& entry = m_arrDisks[static_cast<std::size_t>(nIndex)];
    if (nEntry >= 0 && entry.m_nDiskNumber == selected.m_nDiskNumber && entry.m_strDrive == selected.m_strDrive)
      nLine = i;
  }
  m_list.SetCurSel(nLine);
}

void CSelectDiskDrive::OnOK() {
  const int nSelection = m_list.GetCurSel();
  const std::intptr_t nEntry = nSelection < 0 ? -1 : m_list.GetItemData(nSelection);
  // Disks are offered but none is chosen: OK waits for a choice.
  if (nEntry < 0 && !m_arrDisks.empty()) return;
  m_nSelected = static_cast<int>(nEntry);
  CDialog::OnOK();
}
