/*
 * Maps the list-box calls onto QListWidget. Lines are items, each line's data is kept under
 * Qt::UserRole, and indexes without a line are ignored or answered with -1.
 */
#include "ui/ListBox.h"

CListBox::CListBox(QWidget* pParent) : QListWidget(pParent) {
  // Single selection keeps at most one line selected, which is what GetCurSel expects.
  setSelectionMode(QAbstractItemView::SingleSelection);
}

void CListBox::ResetContent() { clear(); }

int CListBox::AddString(const QString& strText) {
  addItem(strText);
  return count() - 1;
}

void CListBox::SetItemData(int nIndex, std::intptr_t nData) {
  if (QListWidgetItem* pItem = item(nIndex)) {
    // The data is stored as a qlonglong and read back with toLongLong, so the full intptr_t width
    // survives on 64-bit platforms.
    pItem->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(nData));
  }
}

void CListBox::SetItemToolTip(int nIndex, const QString& strText) {
  if (QListWidgetItem* pItem = item(nIndex)) pItem->setToolTip(strText);
}

std::intptr_t CListBox::GetItemData(int nIndex) const {
  const QListWidgetItem* pItem = item(nIndex);
  // An index without a line gives -1.
  return pItem ? static_cast<std::intptr_t>(pItem->data(Qt::UserRole).toLongLong()) : -1;
}

void CListBox::SetCurSel(int nIndex) {
  if (nIndex < 0 || nIndex >= count()) {
    // An out-of-range index clears both the current row and the selection.
    setCurrentRow(-1);
    clearSelection();
    return;
  }
  setCurrentRow(nIndex);
}

int CListBox::GetCurSel() const {
  const std::vector<int> lines = GetSelectedLines();
  return lines.empty() ? -1 : lines.front();
}

std::vector<int> CListBox::GetSelectedLines() const {
  std::vector<int> lines;
  for (int i = 0; i < count(); ++i)
    if (item(i)->isSelected()) lines.push_back(i);
  return lines;
}

int CListBox::GetCount() const { return count(); }
