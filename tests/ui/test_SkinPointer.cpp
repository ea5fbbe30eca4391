// The main window's painted surface and the pointer on it: background,
// banner, labels with their shadow, the notice line lighting up, the click
// that opens the makers' page and dragging the frameless window.
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>
#include <set>
#include <vector>

#include "app/MessageBox.h"
#include "app/UiLanguage.h"
#include "tests/support/SimDeviceSeam.h"
#include "ui/AboutDlg.h"
#include "ui/ControlIds.h"
#include "ui/MakerPage.h"
#include "ui/SkinBitmap.h"
#include "ui/VodrakDlg.h"

namespace {

const QRgb g_rgbBackground = qRgb(170, 223, 85);
const QRgb g_rgbShadow = qRgb(150, 150, 150);
const QRgb g_rgbInk = qRgb(0, 0, 0);

// The main window after its set-up, shown on the offscreen screen.
class CTestVodrakDlg : public CVodrakDlg {
public:
  bool SetUp() {
    if (!CreateFromTemplate()) return false;
    OnInitDialog();
    return true;
  }
  // A point of the client area in the window's own coordinates.
  QPoint Local(const QPoint& ptClient) const { return ptClient + GetClientOrigin(); }
  QRect NoticeRect() const { return GetItemClientRect(IDC_NOTICE); }

  int m_nPaints = 0;

protected:
  void paintEvent(QPaintEvent* pEvent) override {
    ++m_nPaints;
    CVodrakDlg::paintEvent(pEvent);
  }
};

// Counts the pages opened instead of starting a browser.
struct PageOpener {
  PageOpener() {
    SetMakerPageOpener([this](const QUrl& url) { urls.push_back(url); });
  }
  ~PageOpener() { SetMakerPageOpener({}); }
  std::vector<QUrl> urls;
};

// The client area as the window shows it now, from the screen's copy of the
// window (no new painting).
QImage ClientOnScreen(CTestVodrakDlg& dlg) {
  const QPoint ptOrigin = dlg.Local(QPoint(0, 0));
  const QRect rcClient = dlg.GetClientRect();
  return dlg.screen()
      ->grabWindow(dlg.winId(), ptOrigin.x(), ptOrigin.y(), rcClient.width(), rcClient.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// The client area painted afresh.
QImage ClientRepainted(CTestVodrakDlg& dlg) {
  return dlg.grab(QRect(dlg.Local(QPoint(0, 0)), dlg.GetClientRect().size()))
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

bool ShowsPicture(const QImage& image, const QPoint& pt, const QString& strPicture) {
  const QImage picture = QImage(strPicture).convertToFormat(QImage::Format_RGB32);
  return !picture.isNull() && image.copy(QRect(pt, picture.size())) == picture;
}

}  // namespace

class TestSkinPointer : public QObject {
  Q_OBJECT

  SimDeviceSeam m_seam;  // no disks: the window starts with none chosen

private slots:
  void initTestCase() { SetDeviceSeam(&m_seam); }
  void cleanupTestCase() { SetDeviceSeam(nullptr); }
  void init() { g_bLogoHover = 0; }

  void backgroundAndBanner() {
    CTestVodrakDlg dlg;
    QVERIFY(dlg.SetUp());
    QVERIFY(!g_bmpSkin.isNull());
    const QImage image = ClientRepainted(dlg);
    QCOMPARE(image.pixel(5, 5), g_rgbBackground);
    QCOMPARE(image.pixel(image.width() - 1, image.height() - 1), g_rgbBackground);
    const QImage banner = g_bmpSkin.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(banner.size(), QSize(365, 80));
    // The command buttons cover the banner's lowest rows.
    const int nRows = std::min(dlg.GetItemClientRect(IDC_CHOOSE_DISK).top(), dlg.GetItemClientRect(IDC_BACKUP).top());
    QVERIFY(nRows > 60);
    QCOMPARE(image.copy(QRect(20, 0, 365, nRows)), banner.copy(0, 0, 365, nRows));
    QCOMPARE(image.pixel(19, 40), g_rgbBackground);
  }

  // Every ink pixel has shadow (or ink) one pixel right and down, the text
  // starts at the rectangle's left edge also for the right-aligned statics,
  // and nothing but ink, shadow and background is painted.
  void labelsWithShadowLeftAligned_data() {
    QTest::addColumn<bool>("bJapanese");
    QTest::addColumn<int>("nId");
    for (bool bJapanese : {false, true}) {
      for (int nId : {IDC_LABEL_TARGET_DISK, IDC_LABEL_TARGET_FILE, IDC_LABEL_PATH, IDC_LABEL_FILENAME, IDC_UNPROTECT_TEXT}) {
        QTest::addRow("%s %d", bJapanese ? "ja" : "en", nId) << bJapanese << nId;
      }
    }
  }
  void labelsWithShadowLeftAligned() {
    QFETCH(bool, bJapanese);
    QFETCH(int, nId);
    SetUiLanguage(bJapanese ? UiLanguage::Japanese : UiLanguage::English);
    CTestVodrakDlg dlg;
    QVERIFY(dlg.SetUp());
    SetUiLanguage(UiLanguage::English);
    const QImage image = ClientRepainted(dlg);
    const QRect rc = dlg.GetItemClientRect(nId);
    QVERIFY(!dlg.GetDlgItem(nId)->isVisible());

    int nInk = 0, nLeftmostInk = rc.right();
    for (int y = rc.top(); y <= rc.bottom() + 1; ++y) {
      for (int x = rc.left(); x <= rc.right() + 1; ++x) {
        const QRgb rgb = image.pixel(x, y);
        QVERIFY2(rgb == g_rgbBackground || rgb == g_rgbShadow || rgb == g_rgbInk,
                 qPrintable(QString("colour %1 at %2,%3").arg(rgb, 0, 16).arg(x).arg(y)));
        if (rgb != g_rgbInk) continue;
        QVERIFY(rc.contains(x, y));
        ++nInk;
        nLeftmostInk = std::min(nLeftmostInk, x);
        const QRgb rgbBelowRight = image.pixel(x + 1, y + 1);
        QVERIFY(rgbBelowRight == g_rgbShadow || rgbBelowRight == g_rgbInk);
      }
    }
    QVERIFY(nInk > 10);
    QVERIFY2(nLeftmostInk <= rc.left() + 2, qPrintable(QString("text starts at %1").arg(nLeftmostInk - rc.left())));
  }

  void noticePictureAtItsPlace() {
    CTestVodrakDlg dlg;
    QVERIFY(dlg.SetUp());
    QVERIFY(ShowsPicture(ClientRepainted(dlg), dlg.NoticeRect().topLeft(), ":/pictures/bitmap152.png"));
  }

  void hoverLightsOnlyAtTheBorder() {
    CTestVodrakDlg dlg;
    QVERIFY(dlg.SetUp());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QRect rcNotice = dlg.NoticeRect();
    const QPoint ptPicture = rcNotice.topLeft();

    struct Step {
      QPoint ptClient;
      int nPaints;   // paints the move causes
      int bHover;
      const char* pszPicture;
    };
    const Step steps[] = {
        {rcNotice.topLeft() - QPoint(1, 0), 0, 0, ":/pictures/bitmap152.png"},
        {rcNotice.topLeft(), 1, 1, ":/pictures/bitmap153.png"},
        {rcNotice.center(), 0, 1, ":/pictures/bitmap153.png"},
        {rcNotice.bottomRight(), 0, 1, ":/pictures/bitmap153.png"},
        {rcNotice.bottomRight() + QPoint(1, 0), 1, 0, ":/pictures/bitmap152.png"},
        {rcNotice.bottomRight() + QPoint(5, 3), 0, 0, ":/pictures/bitmap152.png"},
        {rcNotice.bottomLeft() + QPoint(4, 0), 1, 1, ":/pictures/bitmap153.png"},
        {rcNotice.bottomLeft() + QPoint(4, 1), 1, 0, ":/pictures/bitmap152.png"},
    };
    for (const Step& step : steps) {
      QCoreApplication::processEvents();
      dlg.m_nPaints = 0;
      QTest::mouseMove(&dlg, dlg.Local(step.ptClient));
      QCOMPARE(dlg.m_nPaints, step.nPaints);
      QCOMPARE(g_bLogoHover, step.bHover);
      QVERIFY2(ShowsPicture(ClientOnScreen(dlg), ptPicture, step.pszPicture), step.pszPicture);
    }
  }

  // The lit picture is drawn once at the border; a later repaint of the
  // surface shows the normal line until the pointer leaves and comes back.
  void repaintShowsNormalPicture() {
    CTestVodrakDlg dlg;
    QVERIFY(dlg.SetUp());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTest::mouseMove(&dlg, dlg.Local(dlg.NoticeRect().center()));
    QVERIFY(ShowsPicture(ClientOnScreen(dlg), dlg.NoticeRect().topLeft(), ":/pictures/bitmap153.png"));
    dlg.repaint();
    QVERIFY(ShowsPicture(ClientOnScreen(dlg), dlg.NoticeRect().topLeft(), ":/pictures/bitmap152.png"));
    QCOMPARE(g_bLogoHover, 1);
  }

  void clickOnNoticeOpensPageOnce_data() {
    QTest::addColumn<QPoint>("ptPress");  // relative to the notice's top-left corner
    QTest::addColumn<QPoint>("ptRelease");
    QTest::addColumn<int>("nOpened");
    const QPoint ptOutside(-3, 2);
    QTest::newRow("inside, inside") << QPoint(2, 2) << QPoint(2, 2) << 1;
    QTest::newRow("top-left corner") << QPoint(0, 0) << QPoint(0, 0) << 1;
    QTest::newRow("inside, outside") << QPoint(2, 2) << ptOutside << 0;
    QTest::newRow("outside, inside") << ptOutside << QPoint(2, 2) << 0;
    QTest::newRow("outside, outside") << ptOutside << ptOutside << 0;
  }
  void clickOnNoticeOpensPageOnce() {
    QFETCH(QPoint, ptPress);
    QFETCH(QPoint, ptRelease);
    QFETCH(int, nOpened);
    PageOpener opener;
    CTestVodrakDlg dlg;
    QVERIFY(dlg.SetUp());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QPoint ptNotice = dlg.NoticeRect().topLeft();
    QTest::mousePress(&dlg, Qt::LeftButton, {}, dlg.Local(ptNotice + ptPress));
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, dlg.Local(ptNotice + ptRelease));
    QCOMPARE(int(opener.urls.size()), nOpened);
    if (nOpened) QCOMPARE(opener.urls.front(), QUrl(QString::fromLatin1(kMakerPageUrl)));
  }

  void clickBelowAndRightOfNoticeOpensNothing() {
    PageOpener opener;
    CTestVodrakDlg dlg;
    QVERIFY(dlg.SetUp());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QRect rc = dlg.NoticeRect();
    for (const QPoint& pt : {rc.bottomLeft() + QPoint(0, 1), rc.topRight() + QPoint(1, 0)}) {
      QTest::mouseClick(&dlg, Qt::LeftButton, {}, dlg.Local(pt));
    }
    QCOMPARE(int(opener.urls.size()), 0);
  }

  void dragMovesWindowByPointerOffset() {
    PageOpener opener;
    CTestVodrakDlg dlg;
    QVERIFY(dlg.SetUp());
    dlg.move(100, 80);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QPoint ptStart = dlg.pos();
    // On the notice line: the release lands there again since the window followed.
    const QPoint ptPress = dlg.Local(dlg.NoticeRect().topLeft() + QPoint(3, 3));
    QTest::mousePress(&dlg, Qt::LeftButton, {}, ptPress);
    for (const QPoint& delta : {QPoint(10, 5), QPoint(-30, 44), QPoint(70, -20)}) {
      // Where the pointer is now in the window's coordinates, for a pointer
      // that moved by delta on the screen since the press.
      const QPoint ptScreen = ptStart + ptPress + delta;
      QTest::mouseMove(&dlg, ptScreen - dlg.pos());
      QCOMPARE(dlg.pos(), ptStart + delta);
    }
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, ptPress);
    QCOMPARE(int(opener.urls.size()), 1);
    const QPoint ptAfter = dlg.pos();
    QTest::mouseMove(&dlg, ptPress + QPoint(25, 25));
    QCOMPARE(dlg.pos(), ptAfter);
  }

  void pressAtScreenOriginStartsNoDrag() {
    CTestVodrakDlg dlg;
    QVERIFY(dlg.SetUp());
    dlg.move(0, 0);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.mapToGlobal(QPoint(0, 0)), QPoint(0, 0));
    // Sent by hand: the test helpers take the point (0, 0) for the centre.
    const auto send = [&dlg](QEvent::Type type, const QPoint& pt, Qt::MouseButtons buttons) {
      QMouseEvent event(type, pt, dlg.mapToGlobal(pt), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                        buttons, Qt::NoModifier);
      QCoreApplication::sendEvent(&dlg, &event);
    };
    send(QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(40, 30), Qt::LeftButton);
    QCOMPARE(dlg.pos(), QPoint(0, 0));
    send(QEvent::MouseButtonRelease, QPoint(40, 30), Qt::NoButton);

    // The same press one pixel off the screen's origin drags.
    send(QEvent::MouseButtonPress, QPoint(1, 0), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(41, 30), Qt::LeftButton);
    QCOMPARE(dlg.pos(), QPoint(40, 30));
    send(QEvent::MouseButtonRelease, QPoint(1, 0), Qt::NoButton);
  }

  void pressOnControlsStartsNoDrag_data() {
    QTest::addColumn<int>("nId");
    QTest::newRow("MD5 field") << int(IDC_MD5_TEXT);
    QTest::newRow("path field") << int(IDC_TARGET_PATH);
    QTest::newRow("progress bar") << int(IDC_PROGRESS);
    QTest::newRow("check box") << int(IDC_UNPROTECT);
    QTest::newRow("Backup button") << int(IDC_BACKUP);
  }
  void pressOnControlsStartsNoDrag() {
    QFETCH(int, nId);
    CTestVodrakDlg dlg;
    QVERIFY(dlg.SetUp());
    dlg.move(100, 80);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QPoint ptStart = dlg.pos();
    const QPoint ptPress = dlg.Local(dlg.GetItemClientRect(nId).center());
    QCOMPARE(dlg.childAt(ptPress), dlg.GetDlgItem(nId));
    // Through the window, as the platform delivers it to the control under the pointer.
    QTest::mousePress(dlg.windowHandle(), Qt::LeftButton, {}, ptPress);
    QTest::mouseMove(dlg.windowHandle(), ptPress + QPoint(30, 20));
    QCOMPARE(dlg.pos(), ptStart);
    QTest::mouseRelease(dlg.windowHandle(), Qt::LeftButton, {}, ptPress + QPoint(30, 20));
  }

  // Escape, the close box and the info button all open the about box; only
  // the quit command ends the window.
  void commandTwoOpensAboutBox_data() {
    QTest::addColumn<int>("nWay");
    QTest::newRow("info button") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("close") << 2;
  }
  void commandTwoOpensAboutBox() {
    QFETCH(int, nWay);
    CTestVodrakDlg dlg;
    QVERIFY(dlg.SetUp());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    bool bAboutSeen = false;
    QTimer::singleShot(0, &dlg, [&bAboutSeen] {
      auto* pAbout = dynamic_cast<CAboutDlg*>(QApplication::activeModalWidget());
      bAboutSeen = pAbout != nullptr;
      if (pAbout) pAbout->EndDialog(IDOK);
    });
    if (nWay == 0) qobject_cast<QPushButton*>(dlg.GetDlgItem(IDCANCEL))->click();
    if (nWay == 1) QTest::keyClick(&dlg, Qt::Key_Escape);
    if (nWay == 2) dlg.close();
    QVERIFY(bAboutSeen);
    QVERIFY(dlg.isVisible());
  }
};

QTEST_MAIN(TestSkinPointer)
#include "test_SkinPointer.moc"
