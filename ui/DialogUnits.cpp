/*
 * Converts template sizes to pixels. Fonts are sized from points at the primary screen's vertical
 * DPI, the base units come from the font's letter widths and height, and MapDialogRect scales x
 * values by a quarter and y values by an eighth of those units, all through the rounding MulDiv.
 */
#include "ui/DialogUnits.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <cstdint>

int MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  const std::int64_t nProduct = static_cast<std::int64_t>(nNumber) * nNumerator;
  const std::int64_t nHalf = std::llabs(nDenominator) / 2;
  const bool bNegative = (nProduct < 0) != (nDenominator < 0);
  // The half divisor is added before the magnitudes are divided, and the sign is put back
  // afterwards: MulDiv(7, 1, 2) is (7+1)/2 = 4 and MulDiv(-7, 1, 2) is -4. The 64-bit product
  // keeps int times int from overflowing.
  const std::int64_t nQuotient = (std::llabs(nProduct) + nHalf) / std::llabs(nDenominator);
  return static_cast<int>(bNegative ? -nQuotient : nQuotient);
}

int GetLogPixelsY() {
  const QScreen* pScreen = QGuiApplication::primaryScreen();
  // Without a primary screen, 96 is assumed.
  if (!pScreen) return 96;
  return static_cast<int>(std::lround(pScreen->logicalDotsPerInchY()));
}

QString ResolveFontFace(const QString& strFace) {
  if (strFace == QStringLiteral("Arial")) return QStringLiteral("Liberation Sans");
  if (strFace == QStringLiteral("ＭＳ Ｐゴシック")) return QStringLiteral("IPAPGothic");
  return strFace;
}

QFont MakePointFont(const QString& strFace, int nPoints) {
  QFont font(ResolveFontFace(strFace));
  // Points are scaled to the screen: 9 points at 96 dpi give MulDiv(9, 96, 72) = 12 pixels.
  font.setPixelSize(MulDiv(nPoints, GetLogPixelsY(), 72));
  font.setStyleStrategy(QFont::PreferMatch);
  return font;
}

QFont MakeDigitFont(const QString& strFace, int nPoints) {
  QFont font = MakePointFont(strFace, nPoints);
  if (strFace == QStringLiteral("ＭＳ Ｐゴシック")) font.setFamily(QStringLiteral("IPAGothic"));
  return font;
}

DialogBaseUnits GetDialogBaseUnits(const QFont& font) {
  static const QString strLetters =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const QFontMetrics metrics(font);
  DialogBaseUnits units;
  // The average letter width, rounded: an advance of 338 for the 52 letters gives 338/26 = 13, and
  // then (13+1)/2 = 7.
  units.cx = (metrics.horizontalAdvance(strLetters) / 26 + 1) / 2;
  units.cy = metrics.height();
  return units;
}

QRect MapDialogRect(const DialogBaseUnits& units, int x, int y, int cx, int cy) {
  // With units 7 by 16, the rectangle 8,8,40,14 maps to 14,16,70,28.
  return QRect(MulDiv(x, units.cx, 4), MulDiv(y, units.cy, 8), MulDiv(cx, units.cx, 4),
               MulDiv(cy, units.cy, 8));
}
