// Pixel rules of the skinned button and of the progress bar with caption.
#include <QImage>
#include <QTest>

#include "ui/DialogUnits.h"
#include "ui/GuiProgressHost.h"
#include "ui/OrgButton.h"
#include "ui/OrgProgressCtrl.h"

namespace {

// Three distinct colours, so every pixel can be told apart: the face, the plain caption and the
// caption over the filled bar.
const QColor kBtnFace(200, 200, 200);
const QColor kWindowText(0, 255, 0);
const QColor kHighlightText(255, 0, 0);

// Antialiasing is off so glyph pixels carry exactly the palette colour; blended edge pixels would
// match none of the exact colour comparisons below.
QFont SharpFont(int nPixels) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(nPixels);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

// grab() paints the widget offscreen without showing it; converting to RGB32 makes pixel() return
// opaque values that compare equal to the QColor constants.
QImage Render(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

QColor At(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

// Sets the three palette roles the tests look for: Button as the face, WindowText for the caption
// and HighlightedText for the caption over the filled part, plus the non-antialiased font.
void SetupProgress(COrgProgressCtrl& progress, int nWidth, int nHeight) {
  QPalette pal = progress.palette();
  pal.setColor(QPalette::Button, kBtnFace);
  pal.setColor(QPalette::WindowText, kWindowText);
  pal.setColor(QPalette::HighlightedText, kHighlightText);
  progress.setPalette(pal);
  progress.setFont(SharpFont(14));
  progress.resize(nWidth, nHeight);
}

// Rows and columns of pixels of colour cr inside rc.
bool ColumnHas(const QImage& image, int x, int y0, int y1, const QColor& cr) {
  // Scans the half-open range y0 <= y < y1 of column x.
  for (int y = y0; y < y1; ++y)
    if (At(image, x, y) == cr) return true;
  return false;
}

// Scans rows top down and, within a row, left to right; -1 means the colour is absent, which
// callers use as a presence test with >= 0.
int TopRowOf(const QImage& image, const QColor& cr) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (At(image, x, y) == cr) return y;
  return -1;
}

// Returns -1 when no column holds the colour.
int LeftColumnOf(const QImage& image, const QColor& cr) {
  for (int x = 0; x < image.width(); ++x)
    if (ColumnHas(image, x, 0, image.height(), cr)) return x;
  return -1;
}

}  // namespace

// QTest runs each private slot as a test function; a slot named name_data supplies rows, and the
// slot name then runs once per row, reading them with QFETCH.
class TestOrgControls : public QObject {
  Q_OBJECT

private slots:
  // With width 202 the bar has 200 pixels: pos 500 of 1000 gives 100, pos 1 gives 0.2 and pos 3
  // gives 0.6, so the result rounds to nearest. An empty range must give 0, and the last row needs
  // a full bar from INT_MAX over INT_MAX, where pos times 200 would not fit a 32-bit int.
  void filledWidth_data() {
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("filled");
    QTest::newRow("at the lower bound") << 0 << 1000 << 0 << 202 << 0;
    QTest::newRow("half") << 0 << 1000 << 500 << 202 << 100;
    QTest::newRow("0.2 rounds down") << 0 << 1000 << 1 << 202 << 0;
    QTest::newRow("0.6 rounds up") << 0 << 1000 << 3 << 202 << 1;
    QTest::newRow("at the upper bound") << 0 << 1000 << 1000 << 202 << 200;
    QTest::newRow("empty range") << 0 << 0 << 0 << 202 << 0;
    QTest::newRow("range above 2^30") << 0 << 2147483647 << 2147483647 << 202 << 200;
  }
  void filledWidth() {
    QFETCH(int, lower);
    QFETCH(int, upper);
    QFETCH(int, pos);
    QFETCH(int, width);
    QFETCH(int, filled);
    QCOMPARE(COrgProgressCtrl::FilledWidth(lower, upper, pos, width), filled);
  }

  // A full bar on a 202 pixel control fills 200 pixels; its outermost frame ends at column 199,
  // which is 202 minus 3, and the nested frames are sampled along row 10 from each side and at
  // rows 0, 1, 18 and 19.
  void fullBarFramesEndAtWidthMinusThree() {
    COrgProgressCtrl progress;
    SetupProgress(progress, 202, 20);
    progress.SetRange32(0, 1000);
    progress.SetPos(1000);
    const QImage image = Render(progress);
    // Right side: frame 1 .. 5 right columns from x = 199 inwards, then the interior.
    QCOMPARE(At(image, 199, 10), QColor(0, 62, 83));
    QCOMPARE(At(image, 198, 10), QColor(0, 62, 83));
    QCOMPARE(At(image, 197, 10), QColor(0, 82, 109));
    QCOMPARE(At(image, 196, 10), QColor(0, 108, 145));
    QCOMPARE(At(image, 195, 10), QColor(0, 137, 182));
    QCOMPARE(At(image, 194, 10), QColor(0, 150, 200));
    // The column x = f and the rim are in the face colour.
    QCOMPARE(At(image, 200, 10), kBtnFace);
    QCOMPARE(At(image, 201, 10), kBtnFace);
    // Left side: the rim hides frame 1's left column; frames 2 .. 5 follow.
    QCOMPARE(At(image, 0, 10), kBtnFace);
    QCOMPARE(At(image, 1, 10), QColor(130, 204, 228));
    QCOMPARE(At(image, 2, 10), QColor(108, 194, 223));
    QCOMPARE(At(image, 3, 10), QColor(74, 180, 216));
    QCOMPARE(At(image, 4, 10), QColor(27, 161, 206));
    QCOMPARE(At(image, 5, 10), QColor(0, 150, 200));
    // Top and bottom: rim, then frame 2.
    QCOMPARE(At(image, 50, 0), kBtnFace);
    QCOMPARE(At(image, 50, 1), QColor(130, 204, 228));
    QCOMPARE(At(image, 50, 19), kBtnFace);
    QCOMPARE(At(image, 50, 18), QColor(0, 62, 83));
  }

  // Both rows give a filled width of 0: pos 0 at the lower bound of 0..1000, and the range 0..0.
  // No caption is set, so every pixel must be the face.
  void emptyBarAndEmptyRangePaintOnlyTheFace_data() {
    QTest::addColumn<int>("upper");
    QTest::newRow("position at the lower bound") << 1000;
    QTest::newRow("empty range") << 0;
  }
  void emptyBarAndEmptyRangePaintOnlyTheFace() {
    QFETCH(int, upper);
    COrgProgressCtrl progress;
    SetupProgress(progress, 202, 20);
    progress.SetRange32(0, upper);
    progress.SetPos(0);
    const QImage image = Render(progress);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        QCOMPARE(At(image, x, y), kBtnFace);
  }

  // A 24-letter caption is long enough to reach both sides of the bar's edge at half position.
  void captionChangesColourAtTheBarsEdge() {
    COrgProgressCtrl progress;
    SetupProgress(progress, 202, 20);
    progress.SetRange32(0, 1000);
    progress.SetPos(500);
    progress.SetWindowText(QStringLiteral("MMMMMMMMMMMMMMMMMMMMMMMM"));
    const QImage image = Render(progress);
    // The value FilledWidth(0, 1000, 500, 202) gives in the half row of the first test.
    const int f = 100;
    // Up to column f only HighlightedText may appear, beyond it only WindowText; the column number
    // goes into the failure message.
    for (int x = 1; x <= f; ++x) QVERIFY2(!ColumnHas(image, x, 0, 20, kWindowText), qPrintable(QString::number(x)));
    for (int x = f + 1; x < 202; ++x) QVERIFY2(!ColumnHas(image, x, 0, 20, kHighlightText), qPrintable(QString::number(x)));
    bool bLeft = false, bRight = false;
    // Both colours must actually appear on their own side, so the caption is drawn across the edge
    // and not only on one side.
    for (int x = 1; x <= f; ++x) bLeft = bLeft || ColumnHas(image, x, 0, 20, kHighlightText);
    for (int x = f + 1; x < 202; ++x) bRight = bRight || ColumnHas(image, x, 0, 20, kWindowText);
    QVERIFY(bLeft);
    QVERIFY(bRight);
    // The caption stays inside the rim.
    for (int x = 0; x < 202; ++x) {
      QVERIFY(At(image, x, 0) != kWindowText && At(image, x, 19) != kWindowText);
    }
  }

  // No range or position is set here; the check only looks for WindowText on each side of column
  // 101, the middle of the 202 pixel control.
  void captionWithLineBreaksIsOneLine() {
    COrgProgressCtrl progress;
    SetupProgress(progress, 202, 20);
    progress.SetWindowText(QStringLiteral("MM\nMM"));
    const QImage image = Render(progress);
    // Both parts side by side on one line: text left and right of the centre.
    bool bLeft = false, bRight = false;
    for (int x = 1; x < 101; ++x) bLeft = bLeft || ColumnHas(image, x, 0, 20, kWindowText);
    for (int x = 101; x < 201; ++x) bRight = bRight || ColumnHas(image, x, 0, 20, kWindowText);
    QVERIFY(bLeft && bRight);
  }

  // Sector counts are unsigned 32-bit; the control's range is signed.
  void hostFitsLargeSectorCountsIntoTheRange() {
    // 0xFFFFFFFF does not fit the signed range, so the host must fit it in: the lower bound stays
    // 0, the upper bound is positive, and 0x80000000, half the count, fills 100 of 200 pixels.
    COrgProgressCtrl progress;
    CGuiProgressHost host(progress);
    host.SetRange(0xFFFFFFFFu);
    host.SetPos(0x80000000u);
    int nLower = -1, nUpper = -1;
    progress.GetRange(nLower, nUpper);
    QCOMPARE(nLower, 0);
    QVERIFY(nUpper > 0);
    QCOMPARE(COrgProgressCtrl::FilledWidth(nLower, nUpper, progress.GetPos(), 202), 100);
    // The full count must map exactly to the upper bound.
    host.SetPos(0xFFFFFFFFu);
    QCOMPARE(progress.GetPos(), nUpper);
    // A count that fits is passed unchanged, and the earlier large range must not linger in the
    // position.
    host.SetRange(1000);
    host.SetPos(500);
    progress.GetRange(nLower, nUpper);
    QCOMPARE(nUpper, 1000);
    QCOMPARE(progress.GetPos(), 500);
  }

  // Released, the top and left edges of each of the three frames take the light colour and the
  // bottom and right edges the dark one; pressed swaps them.
  void buttonFramesReleasedAndPressed_data() {
    QTest::addColumn<bool>("pressed");
    QTest::newRow("released") << false;
    QTest::newRow("pressed") << true;
  }
  void buttonFramesReleasedAndPressed() {
    QFETCH(bool, pressed);
    COrgButton button;
    button.resize(60, 38);
    button.setDown(pressed);
    const QImage image = Render(button);
    const QColor light1(229, 244, 224), dark1(117, 135, 110);
    const QColor light2(222, 241, 216), dark2(135, 156, 127);
    const QColor light3(208, 235, 199), dark3(186, 216, 175);
    const QColor first1 = pressed ? dark1 : light1, second1 = pressed ? light1 : dark1;
    const QColor first2 = pressed ? dark2 : light2, second2 = pressed ? light2 : dark2;
    const QColor first3 = pressed ? dark3 : light3, second3 = pressed ? light3 : dark3;
    // The first edge colour runs along the top to x 58 and down the left to y 36; the corners at
    // (59, 0) and (0, 37) belong to the second colour.
    QCOMPARE(At(image, 0, 0), first1);
    QCOMPARE(At(image, 58, 0), first1);
    QCOMPARE(At(image, 59, 0), second1);   // top-right corner
    QCOMPARE(At(image, 0, 37), second1);   // bottom-left corner
    QCOMPARE(At(image, 0, 36), first1);
    QCOMPARE(At(image, 59, 37), second1);
    QCOMPARE(At(image, 1, 1), first2);
    QCOMPARE(At(image, 58, 36), second2);
    QCOMPARE(At(image, 2, 2), first3);
    QCOMPARE(At(image, 57, 35), second3);
    QCOMPARE(At(image, 3, 3), QColor(198, 231, 187));  // the face, no caption
  }

  void buttonCaptionPlacement() {
    // 9 * 96 / 72 = 12, so this holds only at 96 dots per inch; the pixel offsets checked below
    // depend on it.
    QCOMPARE(MulDiv(9, GetLogPixelsY(), 72), 12);  // the boundaries below assume 96 dpi
    // Builds a 60x38 button with the sharp 12 pixel font and returns the top row and left column
    // of its black caption pixels.
    auto topOf = [](const QString& strCaption, bool bPressed) {
      COrgButton button;
      button.setFont(SharpFont(12));
      button.resize(60, 38);
      button.setText(strCaption);
      button.setDown(bPressed);
      const QImage image = Render(button);
      return std::make_pair(TopRowOf(image, Qt::black), LeftColumnOf(image, Qt::black));
    };
    const auto oneLine = topOf(QStringLiteral("X"), false);
    const auto twoLines = topOf(QStringLiteral("X\nX"), false);
    const auto threeLines = topOf(QStringLiteral("X\nX\nX"), false);
    const auto pressed = topOf(QStringLiteral("X"), true);
    // Text blocks start 13 (one line) and 7 (two lines) pixels below the top.
    QCOMPARE(oneLine.first - twoLines.first, 6);
    // Two line feeds double the height only once.
    QCOMPARE(threeLines.first, twoLines.first);
    // Pressing shifts the caption 3 right and 3 down.
    QCOMPARE(pressed.first - oneLine.first, 3);
    QCOMPARE(pressed.second - oneLine.second, 3);
  }

  // An enabled button must show black caption pixels and no white, a disabled one white and no
  // black; grey appears in both states.
  void buttonCaptionColoursFollowTheEnabledState() {
    const QColor grey(150, 150, 150);
    for (bool bEnabled : {true, false}) {
      COrgButton button;
      button.setFont(SharpFont(12));
      button.resize(60, 38);
      button.setText(QStringLiteral("MMM"));
      button.setEnabled(bEnabled);
      const QImage image = Render(button);
      const bool bBlack = TopRowOf(image, Qt::black) >= 0;
      const bool bWhite = TopRowOf(image, Qt::white) >= 0;
      const bool bGrey = TopRowOf(image, grey) >= 0;
      QCOMPARE(bBlack, bEnabled);
      QCOMPARE(bWhite, !bEnabled);
      QVERIFY(bGrey);  // the shadow when enabled, the caption when disabled
      // The shadow lies one pixel below/right of the caption.
      const QColor crCaption = bEnabled ? QColor(Qt::black) : grey;
      const QColor crShadow = bEnabled ? grey : QColor(Qt::white);
      QCOMPARE(TopRowOf(image, crShadow), TopRowOf(image, crCaption));
      QCOMPARE(LeftColumnOf(image, crShadow), LeftColumnOf(image, crCaption));
    }
  }
};

// QTEST_MAIN supplies main(), which creates the application object and runs every test slot of the
// class.
QTEST_MAIN(TestOrgControls)
#include "test_OrgControls.moc"
