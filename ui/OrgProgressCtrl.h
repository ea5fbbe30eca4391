#pragma once
#include "ui/ProgressCtrl.h"

// The progress bar with caption: the filled proportion as a bevelled blue bar
// and the caption centred over the whole control, in the highlight-text
// colour over the bar and in the window-text colour beyond it.
class COrgProgressCtrl : public CProgressCtrl {
public:
  explicit COrgProgressCtrl(QWidget* pParent = nullptr);
  ~COrgProgressCtrl() override;

  // Width of the filled part for the control's width; 0 for an empty range.
  static int FilledWidth(int nLower, int nUpper, int nPos, int nWidth);

protected:
  void paintEvent(QPaintEvent* pEvent) override;
};
