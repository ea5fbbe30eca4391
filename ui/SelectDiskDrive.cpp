#include "ui/SelectDiskDrive.h"

#include "imaging/DiskAccess.h"
#include "ui/ControlIds.h"

CSelectDiskDrive::CSelectDiskDrive(int nMode, QWidget* pParent)
    : CDialog(129, pParent), m_nMode(nMode) {}

CSelectDiskDrive::~CSelectDiskDrive() = default;

void CSelectDiskDrive::DoDataExchange(CDataExchange* pDX) { DDX_Control(pDX, IDC_DISK_LIST, m_list); }

bool CSelectDiskDrive::OnInitDialog() {
  CDialog::OnInitDialog();
  m_list.ResetContent();
  DiskAccess disk;
  if (disk.EnumerateDisks(m_arrDisks, m_nMode)) {
    for (std::size_t j = 0; j < m_arrDisks.size(); ++j) {
      const int nIndex = m_list.AddString(QString::fromStdString(m_arrDisks[j].m_strLabel));
      m_list.SetItemData(nIndex, static_cast<std::intptr_t>(j));
    }
  }
  m_list.SetCurSel(0);
  return true;
}

void CSelectDiskDrive::OnOK() {
  const int nSelection = m_list.GetCurSel();
  m_nSelected = nSelection < 0 ? -1 : static_cast<int>(m_list.GetItemData(nSelection));
  CDialog::OnOK();
}
