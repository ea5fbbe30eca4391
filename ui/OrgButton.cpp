/*
 * Paints the skinned button: a pale green face, three one-pixel bevel rings from the outside in,
 * and the caption drawn four times, first three offset shadows and then the text. paintEvent
 * passes the pressed and disabled states to DrawItem, which swaps the ring colours while the
 * button is pressed.
 */
#include "ui/OrgButton.h"

#include <QPainter>

#include "ui/Bevel.h"
#include "ui/DialogUnits.h"

namespace {

struct FrameColours {
  QColor crTopLeft;
  QColor crBottomRight;
};

const QColor g_crFace(198, 231, 187);

// Outermost frame first; the pressed look swaps the sides.
const FrameColours g_framesReleased[3] = {
    {QColor(229, 244, 224), QColor(117, 135, 110)},
    {QColor(222, 241, 216), QColor(135, 156, 127)},
    {QColor(208, 235, 199), QColor(186, 216, 175)},
};
const FrameColours g_framesPressed[3] = {
    {QColor(117, 135, 110), QColor(229, 244, 224)},
    {QColor(135, 156, 127), QColor(222, 241, 216)},
    {QColor(186, 216, 175), QColor(208, 235, 199)},
};

void DrawCaption(QPainter& painter, const QRect& rcText, const QString& strCaption,
                 const QColor& crText) {
  // Saving and restoring the painter keeps each pass's clip and pen from leaking into the next
  // caption pass.
  painter.save();
  painter.setClipRect(rcText, Qt::IntersectClip);
  painter.setPen(crText);
  painter.drawText(rcText, Qt::AlignHCenter | Qt::AlignTop, strCaption);
  painter.restore();
}

}  // namespace

COrgButton::COrgButton(QWidget* pParent) : QAbstractButton(pParent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

COrgButton::~COrgButton() = default;

void COrgButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawItem(painter, rect(), isDown(), !isEnabled());
}

void COrgButton::DrawItem(QPainter& painter, const QRect& rcItem, bool bSelected,
                          bool bDisabled) const {
  QRect rcFrame = rcItem;
  QRect rcText = rcItem;
  const QString strCaption = text();

  // The caption box moves down by half of the free height, measured against a 9-point line: at 96
  // dpi, a 12-pixel line in a 30-pixel button moves it down 9 pixels. A caption with a line break
  // counts as two lines.
  int nTextHeight = MulDiv(9, GetLogPixelsY(), 72);
  if (!strCaption.isEmpty() && strCaption.contains(QLatin1Char('\n'))) nTextHeight *= 2;
  rcText.translate(0, (rcItem.height() - nTextHeight) / 2);

  painter.fillRect(rcFrame, g_crFace);
  const FrameColours* pFrames = bSelected ? g_framesPressed : g_framesReleased;
  for (int i = 0; i < 3; ++i) {
    // Each ring is drawn around rcFrame, and then the frame shrinks by one pixel on every side, so
    // the three rings take the outer three pixels.
    Draw3dRect(painter, rcFrame.left(), rcFrame.top(), rcFrame.left() + rcFrame.width(),
               rcFrame.top() + rcFrame.height(), pFrames[i].crTopLeft, pFrames[i].crBottomRight);
    rcFrame.adjust(1, 1, -1, -1);
  }
  // While the button is pressed, the caption shifts 3 pixels right and 3 down.
  if (bSelected) rcText.translate(3, 3);

  // Shadows fall below, to the right and diagonally, each one pixel off. A disabled button gets a
  // white shadow with grey text; an enabled one gets a grey shadow with black text.
  const QColor crShadow = bDisabled ? QColor(255, 255, 255) : QColor(150, 150, 150);
  const QColor crCaption = bDisabled ? QColor(150, 150, 150) : QColor(0, 0, 0);
  painter.setFont(font());
  DrawCaption(painter, rcText.translated(0, 1), strCaption, crShadow);
  DrawCaption(painter, rcText.translated(1, 1), strCaption, crShadow);
  DrawCaption(painter, rcText.translated(1, 0), strCaption, crShadow);
  DrawCaption(painter, rcText, strCaption, crCaption);
}
