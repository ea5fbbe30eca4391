#pragma once
#include <QColor>
#include <QPainter>

// A one-pixel outline of (x0, y0)-(x1, y1), right and bottom exclusive: top
// row and left column in crTopLeft, right column and bottom row in
// crBottomRight, so the top-right and bottom-left corners take the second
// colour. An empty rectangle draws nothing.
void Draw3dRect(QPainter& painter, int x0, int y0, int x1, int y1, const QColor& crTopLeft,
                const QColor& crBottomRight);
