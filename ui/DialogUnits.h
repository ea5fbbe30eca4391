#pragma once
#include <QFont>
#include <QRect>
#include <QString>

// The dialog font and the conversion of dialog units to pixels, done the way
// the dialog manager of the original desktop does it, so that every template
// keeps its proportions with the font it names.

// Multiplies and divides with the result rounded half away from zero.
int MulDiv(int nNumber, int nNumerator, int nDenominator);

// Vertical dots per inch of the screen the dialogs appear on.
int GetLogPixelsY();

// The installed face with the metrics of a face named by a template:
// "Arial" is Liberation Sans, "ＭＳ Ｐゴシック" is IPAPGothic; others unchanged.
QString ResolveFontFace(const QString& strFace);

// A font of nPoints points at the screen's resolution, like a template's font.
QFont MakePointFont(const QString& strFace, int nPoints);

// The font for a field of hexadecimal digits in a template's font: the face
// whose digits have the widths the template's face gives them. "ＭＳ Ｐゴシック"
// sets its digits half an em wide, as IPAGothic does; IPAPGothic, which has
// its other metrics, sets them wider, and a field laid out for the one cuts
// a digest shown in the other. Others as ResolveFontFace.
QFont MakeDigitFont(const QString& strFace, int nPoints);

struct DialogBaseUnits {
  int cx = 0;  // rounded average width of the 52 letters A-Z a-z
  int cy = 0;  // height of the font
};

DialogBaseUnits GetDialogBaseUnits(const QFont& font);

// A template rectangle (x, y, width, height in dialog units) in pixels.
QRect MapDialogRect(const DialogBaseUnits& units, int x, int y, int cx, int cy);
