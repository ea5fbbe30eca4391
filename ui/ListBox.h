#pragma once
#include <vector>
#include <QListWidget>
#include <QString>
#include <cstdint>

// The platform's list box: lines of text, each with an item data value, and
// at most one selected line.
class CListBox : public QListWidget {
public:
  explicit CListBox(QWidget* pParent = nullptr);

  void ResetContent();
  // Appends a line and returns its index.
  int AddString(const QString& strText);
  void SetItemData(int nIndex, std::intptr_t nData);
  std::intptr_t GetItemData(int nIndex) const;
  // The text shown while the pointer rests on line nIndex.
  void SetItemToolTip(int nIndex, const QString& strText);
  // Selects line nIndex; an index without a line clears the selection.
  void SetCurSel(int nIndex);
  // The selected line, or -1; with several selected, the first.
  int GetCurSel() const;
  // Every selected line, in the order of the list.
  std::vector<int> GetSelectedLines() const;
  int GetCount() const;
};
