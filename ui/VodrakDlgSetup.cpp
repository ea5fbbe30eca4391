/*
 * Prepares the main window once as it opens. OnInitDialog loads the banner picture, builds
 * tooltips from a table pairing each control with a message, resizes the OK and Cancel icons to
 * fit their buttons, and selects the first disk found. It starts the disk-change watch last. The
 * order matters: m_ptDragStart must be (0, 0) before pointer tracking starts, and the known disks
 * must be recorded before the watch can report new ones.
 */
#include <QPushButton>
#include <vector>

#include "app/MessageBox.h"
#include "app/Messages.h"
#include "imaging/engines/DiskAccess.h"
#include "ui/ControlIds.h"
#include "ui/DialogUnits.h"
#include "ui/SkinBitmap.h"
#include "ui/ToolTipCtrl.h"
#include "ui/VodrakDlg.h"

namespace {

struct ToolTipRow {
  int nControlId;
  unsigned nMessageId;
  const char* pszKey;
};

// Each row gives a control id, a message number and a key, and both go to LoadMessage for the tip
// text.
const ToolTipRow g_toolTips[] = {
    {IDC_CHOOSE_DISK, 102, "SELECT_TARGET_DISK"}, {IDC_CHOOSE_FILE, 103, "SELECT_TARGET_FILE"},
    {IDC_BACKUP, 104, "READ_BUTTON"},        {IDC_RESTORE, 105, "WRITE_BUTTON"},
    {IDC_VERIFY, 140, "VERIFY_BUTTON"},      {IDC_TARGET_DISK, 106, "TARGET_DISK"},
    {IDC_TARGET_PATH, 108, "TARGET_PATH"},        {IDC_TARGET_FILE, 107, "TARGET_FILE"},
    {IDC_PROGRESS, 109, "PROGRESS"},           {IDOK, 110, "QUIT"},
    {2, 111, "INFO"},
};

// Icons are drawn 32 x 32 and shown whole where the button is large enough.
constexpr int kIconSize = 32;
constexpr int kIconMargin = 2;

}  // namespace

bool CVodrakDlg::OnInitDialog() {
  // Loaded before the base dialog initialises, so that any surface paint from then on can draw the
  // banner.
  g_bmpSkin = QImage(QStringLiteral(":/pictures/bitmap148.png"));
  setAttribute(Qt::WA_AlwaysShowToolTips);
  CDialog::OnInitDialog();
  CreateToolTips();
  // The digest field is as wide as the template makes it; its digits take
  // the widths the template's font gives them, so a whole digest shows.
  if (QWidget* pField = GetDlgItem(IDC_MD5_TEXT))
    pField->setFont(MakeDigitFont(GetTemplate().strFont, GetTemplate().nPoints));
  m_progress.SetWindowText(QString());
  // A drag start of (0, 0) means that no drag is under way, so mouse moves with the button held do
  // not move the window yet.
  m_ptDragStart = QPoint(0, 0);
  SetUpPointer();
  setWindowIcon(m_hIcon);
  SetButtonIcon(IDOK, QStringLiteral(":/pictures/icon137.png"));
  SetButtonIcon(IDCANCEL, QStringLiteral(":/pictures/icon149.png"));
  PreselectFirstDisk();
  UpdateData(false);
  ShowTargetDisk();
  // Created after PreselectFirstDisk has filled m_knownDisks, so the watch starts with the present
  // disks already recorded.
  m_pDiskWatch = std::make_unique<CDiskWatchNotifier>([this] { OnDisksChanged(); });
  return true;
}

void CVodrakDlg::CreateToolTips() {
  m_pToolTip = new CToolTipCtrl;
  // The tooltip control is parented to the parent of IDC_CHOOSE_DISK, or to none if that control
  // is absent. If Create fails, no tools are added and the tooltips are never activated.
  if (!m_pToolTip->Create(GetDlgItem(IDC_CHOOSE_DISK) ? GetDlgItem(IDC_CHOOSE_DISK)->parentWidget() : nullptr)) return;
  for (const ToolTipRow& row : g_toolTips) {
    const QString strText = QString::fromStdString(LoadMessage(row.nMessageId, row.pszKey));
    m_pToolTip->AddTool(GetDlgItem(row.nControlId), strText);
    if (row.nControlId == 1001) m_strTargetDiskTip = strText;
  }
  m_pToolTip->Activate(true);
}

void CVodrakDlg::SetButtonIcon(int nId, const QString& strResource) {
  auto* pButton = qobject_cast<QPushButton*>(GetDlgItem(nId));
  if (!pButton) return;
  pButton->setIcon(QIcon(strResource));
  // Leaves a margin of kIconMargin on every side and caps the icon at kIconSize. For example, a 30
  // x 24 button leaves 26 x 20, so the icon is drawn 20 x 20.
  const QSize size = pButton->size() - QSize(2 * kIconMargin, 2 * kIconMargin);
  const int nSide = std::min({kIconSize, size.width(), size.height()});
  pButton->setIconSize(QSize(nSide, nSide));
}

void CVodrakDlg::PreselectFirstDisk() {
  std::vector<CDiskinfo> list;
  DiskAccess disk;
  // Disks present now are not new arrivals later.
  disk.EnumerateDisks(list, 1);
  for (const CDiskinfo& entry : list) m_knownDisks.insert(entry.m_nDiskNumber);
  // The second enumeration uses m_bUnprotect. If it fails or finds nothing, the selection is left
  // as it was; otherwise the first entry is selected.
  if (!disk.EnumerateDisks(list, m_bUnprotect) || list.empty()) return;
  SelectEntry(list.front());
}
