#include "ui/SelectDiskDrive.h"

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
  if (disk.EnumerateDisks(m_arrDisks, m_nMode)) FillList();
  m_list.SetCurSel(0);
  m_pDiskWatch = std::make_unique<CDiskWatchNotifier>([this] { OnDisksChanged(); });
  return true;
}

void CSelectDiskDrive::FillList() {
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

  m_list.ResetContent();
  DiskAccess disk;
  if (disk.EnumerateDisks(m_arrDisks, m_nMode)) FillList();
  int nLine = 0;
  for (int i = 0; i < m_list.GetCount(); ++i) {
    const CDiskinfo& entry = m_arrDisks[static_cast<std::size_t>(m_list.GetItemData(i))];
    if (entry.m_nDiskNumber == selected.m_nDiskNumber && entry.m_strDrive == selected.m_strDrive) nLine = i;
  }
  m_list.SetCurSel(nLine);
}

void CSelectDiskDrive::OnOK() {
  const int nSelection = m_list.GetCurSel();
  m_nSelected = nSelection < 0 ? -1 : static_cast<int>(m_list.GetItemData(nSelection));
  CDialog::OnOK();
}
