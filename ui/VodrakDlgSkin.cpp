// The main window's own surface: background green, title banner, the field
// labels with their shadow and the makers' notice line, all painted beneath
// the child controls whenever the surface is repainted.
#include <QPainter>

#include "ui/ControlIds.h"
#include "ui/DialogUnits.h"
#include "ui/SkinBitmap.h"
#include "ui/VodrakDlg.h"

namespace {

const QColor g_crBackground(170, 223, 85);
const QColor g_crLabelShadow(150, 150, 150);
const QColor g_crLabelText(0, 0, 0);

// The banner keeps its pixel size and place whatever the dialog units.
const QPoint g_ptBanner(20, 0);

constexpr int kLabelPoints = 9;
const int g_labelIds[] = {IDC_LABEL_TARGET_DISK, IDC_LABEL_TARGET_FILE, IDC_LABEL_PATH, IDC_LABEL_FILENAME, IDC_UNPROTECT_TEXT};

QString BitmapResource(int nBitmapId) {
  return QStringLiteral(":/pictures/bitmap%1.png").arg(nBitmapId);
}

}  // namespace

void CVodrakDlg::OnEraseBkgnd(QPainter& painter, const QRect& rcClient) {
  painter.fillRect(rcClient, g_crBackground);
  painter.drawImage(g_ptBanner, g_bmpSkin);

  // Plain, not smoothed, like the desktop's default font quality, so a
  // label is ink, shadow and background only.
  QFont font = MakePointFont(GetTemplate().strFont, kLabelPoints);
  font.setStyleStrategy(QFont::NoAntialias);
  painter.save();
  painter.setFont(font);
  painter.setBackgroundMode(Qt::TransparentMode);
  for (int nId : g_labelIds) DrawLabel(painter, nId, g_crLabelShadow, g_crLabelText);
  painter.restore();

  DrawBitmapAt(painter, m_bNoticeLitPaint ? 153 : 152, IDC_NOTICE);
}

void CVodrakDlg::DrawLabel(QPainter& painter, int nControlId, const QColor& crShadow,
                           const QColor& crText) {
  const QRect rc = GetItemClientRect(nControlId);
  const QString strCaption = GetDlgItemText(nControlId);
  // Top-left, breaking only at line feeds and clipped to the rectangle,
  // whatever alignment the static itself has.
  const int nFlags = Qt::AlignLeft | Qt::AlignTop;
  painter.setPen(crShadow);
  painter.drawText(rc.translated(0, 1), nFlags, strCaption);
  painter.drawText(rc.translated(1, 1), nFlags, strCaption);
  painter.drawText(rc.translated(1, 0), nFlags, strCaption);
  painter.setPen(crText);
  painter.drawText(rc, nFlags, strCaption);
}

void CVodrakDlg::DrawBitmapAt(QPainter& painter, int nBitmapId, int nControlId) {
  const QImage bitmap(BitmapResource(nBitmapId));
  painter.drawImage(GetItemClientRect(nControlId).topLeft(), bitmap);
}
