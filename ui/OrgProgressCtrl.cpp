/*
 * Paints the skinned progress bar in two passes. The first pass draws the filled strip: a
 * five-ring blue bevel with the caption in the highlight colour. The second fills the rest of the
 * control with the button face and draws the caption in the window text colour. Both captions sit
 * at the same place, so the clips split one caption into a light part over the bar and a dark part
 * beyond it.
 */
#include "ui/OrgProgressCtrl.h"

#include <QPainter>
#include <QRegion>
#include <algorithm>

#include "ui/Bevel.h"

namespace {

struct FrameColours {
  QColor crTopLeft;
  QColor crBottomRight;
};

// Outermost frame first.
const FrameColours g_barFrames[5] = {
    {QColor(142, 208, 231), QColor(0, 62, 83)},
    {QColor(130, 204, 228), QColor(0, 62, 83)},
    {QColor(108, 194, 223), QColor(0, 82, 109)},
    {QColor(74, 180, 216), QColor(0, 108, 145)},
    {QColor(27, 161, 206), QColor(0, 137, 182)},
};
const QColor g_crBarInterior(0, 150, 200);

void DrawCaption(QPainter& painter, const QRect& rcInner, const QString& strCaption) {
  painter.drawText(rcInner, Qt::AlignCenter | Qt::TextSingleLine, strCaption);
}

}  // namespace

COrgProgressCtrl::COrgProgressCtrl(QWidget* pParent) : CProgressCtrl(pParent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

COrgProgressCtrl::~COrgProgressCtrl() = default;

// Gives the filled pixels across the inner width W-2, rounded to the nearest pixel: a range of
// 0..100 at position 50 with W = 102 gives 50/100*100+0.5 = 50. Positions outside the range are
// clamped to 0..W-2, and the 64-bit difference keeps nPos-nLower from overflowing.
int COrgProgressCtrl::FilledWidth(int nLower, int nUpper, int nPos, int nWidth) {
  // An empty range (an empty image) has nothing to fill.
  if (nUpper == nLower) return 0;
  const double dFilled =
      static_cast<double>(static_cast<long long>(nPos) - nLower) /
          (static_cast<double>(nUpper) - nLower) * (nWidth - 2) + 0.5;
  return std::clamp(static_cast<int>(dFilled), 0, std::max(nWidth - 2, 0));
}

void COrgProgressCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  BeginClientPaint(painter);
  const QPalette& pal = palette();
  const QColor crWindowText = pal.color(QPalette::WindowText);
  const QColor crHighlightText = pal.color(QPalette::HighlightedText);
  const QColor crBtnFace = pal.color(QPalette::Button);
  const QString strCaption = GetWindowText();

  int nLower = 0;
  int nUpper = 0;
  GetRange(nLower, nUpper);
  const int W = GetClientRect().width();
  const int H = GetClientRect().height();
  const QRect rcClient(0, 0, W, H);
  const QRect rcInner(1, 1, W - 2, H - 2);
  const int f = FilledWidth(nLower, nUpper, GetPos(), W);
  painter.setFont(font());

  // The bar, inside the filled region F = (1, 1)-(f+1, H-1).
  const QRect rcFilled(1, 1, f, H - 2);
  if (f > 0) {
    painter.save();
    painter.setClipRect(rcFilled, Qt::IntersectClip);
    // The column x = f lies in F but not under the bar: give it the face.
    painter.fillRect(rcFilled, crBtnFace);
    // The rings start from (0,0)-(f,H), the control's own edge, and shrink by one pixel on every
    // side; only what falls inside F is visible. Whatever remains after the five rings is filled
    // with the interior blue.
    int x0 = 0, y0 = 0, x1 = f, y1 = H;
    for (const FrameColours& frame : g_barFrames) {
      Draw3dRect(painter, x0, y0, x1, y1, frame.crTopLeft, frame.crBottomRight);
      ++x0, ++y0, --x1, --y1;
    }
    if (x1 > x0 && y1 > y0) painter.fillRect(QRect(x0, y0, x1 - x0, y1 - y0), g_crBarInterior);
    painter.setPen(crHighlightText);
    DrawCaption(painter, rcInner, strCaption);
    painter.restore();
  }

  // The rest: the whole control except F.
  const QRegion rgnRest = QRegion(rcClient).subtracted(QRegion(rcFilled));
  // With IntersectClip the clip narrows step by step: first to everything but F, then also to the
  // inner rectangle for the caption, so the one-pixel border is filled but never written on.
  painter.setClipRegion(rgnRest, Qt::IntersectClip);
  painter.fillRect(rcClient, crBtnFace);
  painter.setClipRegion(QRegion(rcInner), Qt::IntersectClip);
  painter.setPen(crWindowText);
  DrawCaption(painter, rcInner, strCaption);
}
