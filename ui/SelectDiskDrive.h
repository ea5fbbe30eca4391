#pragma once
#include <memory>
#include <vector>

#include "device/Diskinfo.h"
#include "ui/Dialog.h"
#include "ui/DiskWatchNotifier.h"
#include "ui/ListBox.h"

// The disk chooser: lists the usable disks when it opens, follows disks that
// arrive and leave while it is open, and reports, after OK, the index of the
// chosen entry of m_arrDisks. Several lines may be chosen (Ctrl and Shift):
// Restore and Verify then run on all of them.
class CSelectDiskDrive : public CDialog {
public:
  explicit CSelectDiskDrive(int nMode, QWidget* pParent = nullptr);
  ~CSelectDiskDrive() override;

  CListBox m_list;
  int m_nSelected = -1;  // -1: none (empty list, or Cancel); with several, the first
  std::vector<int> m_selectedEntries;  // every entry chosen, in the order of the list
  std::vector<CDiskinfo> m_arrDisks;
  int m_nMode;  // 0: removable drives only; 1: all drives

protected:
  void DoDataExchange(CDataExchange* pDX) override;
  bool OnInitDialog() override;
  void OnOK() override;

private:
  // Builds the list again, keeping the selected line on its volume when that
  // volume is still there, else with no line selected.
  void OnDisksChanged();
  void FillList();

  std::unique_ptr<CDiskWatchNotifier> m_pDiskWatch;
};
