/*
 * Draws a one-pixel outline with separate colours for its top-left and bottom-right sides.
 */
#include "ui/Bevel.h"

void Draw3dRect(QPainter& painter, int x0, int y0, int x1, int y1, const QColor& crTopLeft,
                const QColor& crBottomRight) {
  const int cx = x1 - x0;
  const int cy = y1 - y0;
  if (cx <= 0 || cy <= 0) return;
  // With cx of 1 the top row is skipped, and the right column alone fills that pixel.
  if (cx > 1) painter.fillRect(x0, y0, cx - 1, 1, crTopLeft);
  if (cy > 1) painter.fillRect(x0, y0, 1, cy - 1, crTopLeft);
  painter.fillRect(x1 - 1, y0, 1, cy, crBottomRight);
  painter.fillRect(x0, y1 - 1, cx, 1, crBottomRight);
}
