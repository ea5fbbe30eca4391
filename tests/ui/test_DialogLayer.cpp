// The dialog layer: dialog units, templates in both languages, data
// exchange, and the keys and commands of a modal run.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "app/MessageBox.h"
#include "app/UiLanguage.h"
#include "ui/ControlIds.h"
#include "ui/Dialog.h"
#include "ui/DialogUnits.h"

namespace {

// Template 102 with its commands recorded instead of handled; command 1 ends
// the run as the framework's OK does.
class CRecordingDlg : public CDialog {
public:
  explicit CRecordingDlg(int nTemplate) : CDialog(nTemplate) {}
  // Each command id in the order OnCommand received it; the key tests compare the whole list.
  std::vector<int> m_commands;
  std::string m_strDisk;
  std::string m_strPath;
  std::string m_strMd5;
  // An int because DDX_Check takes one: 1 means checked and 0 unchecked, as
  // updateDataCopiesBothWays shows.
  int m_bCheck = 0;

protected:
  void DoDataExchange(CDataExchange* pDX) override {
    // Only template 102 has these controls. For template 129 the exchange does nothing.
    if (GetTemplate().nId != 102) return;
    DDX_Text(pDX, IDC_TARGET_DISK, m_strDisk);
    DDX_Text(pDX, IDC_TARGET_PATH, m_strPath);
    DDX_Text(pDX, IDC_MD5_TEXT, m_strMd5);
    DDX_Check(pDX, IDC_UNPROTECT, m_bCheck);
  }
  void OnCommand(int nId) override {
    m_commands.push_back(nId);
    // Only IDOK reaches the base handler, so IDCANCEL from Escape or the close box is recorded but
    // never ends the run.
    if (nId == IDOK) CDialog::OnCommand(nId);
  }
};

// For each of the first nWidth columns of a picture, whether any pixel of it
// is dark: where the glyphs stand, whatever the line's vertical placement.
QVector<bool> InkColumns(const QImage& image, int nWidth) {
  QVector<bool> columns;
  for (int x = 0; x < nWidth && x < image.width(); ++x) {
    bool bInk = false;
    // Three pixel rows at the top and bottom are skipped. A grey value below 96 counts as ink.
    for (int y = 3; y + 3 < image.height(); ++y) bInk = bInk || qGray(image.pixel(x, y)) < 96;
    columns.push_back(bInk);
  }
  return columns;
}

// A timer with no context object: it fires once, after nMs, inside whatever event loop is running,
// normally DoModal's.
void Later(int nMs, std::function<void()> fn) { QTimer::singleShot(nMs, fn); }

// Ends a modal run that a failed check left open, so a failure cannot hang.
void Watchdog(CDialog& dlg) {
  // -2 differs from IDOK, so a run ended by the watchdog fails the DoModal comparison. The &dlg
  // context drops the timer if the dialog is destroyed first.
  QTimer::singleShot(5000, &dlg, [&dlg] { dlg.EndDialog(-2); });
}

}  // namespace

class TestDialogLayer : public QObject {
  Q_OBJECT

private slots:
  // Runs after each test and resets the language that several tests set to Japanese.
  void cleanup() { SetUiLanguage(UiLanguage::English); }

  void mulDivRoundsHalfAwayFromZero_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("numerator");
    QTest::addColumn<int>("denominator");
    QTest::addColumn<int>("result");
    // 7 × 6 / 4 = 10.5 rounds up to 11. Row 618 shows that -10.5 rounds to -11, away from zero,
    // not up.
    QTest::newRow("10.5") << 7 << 6 << 4 << 11;
    // 5 × 15 / 8 = 75 / 8 = 9.375, which rounds down to 9.
    QTest::newRow("9.375") << 5 << 15 << 8 << 9;
    QTest::newRow("-10.5") << -7 << 6 << 4 << -11;
    QTest::newRow("exact") << 298 << 6 << 4 << 447;
    QTest::newRow("9 points at 96 dpi") << 9 << 96 << 72 << 12;
    // Division by zero is expected to return -1, not to fault.
    QTest::newRow("by zero") << 1 << 1 << 0 << -1;
  }
  void mulDivRoundsHalfAwayFromZero() {
    QFETCH(int, number);
    QFETCH(int, numerator);
    QFETCH(int, denominator);
    QFETCH(int, result);
    QCOMPARE(MulDiv(number, numerator, denominator), result);
  }

  void templateFontsResolveToInstalledFaces() {
    QCOMPARE(ResolveFontFace(QStringLiteral("Arial")), QStringLiteral("Liberation Sans"));
    QCOMPARE(ResolveFontFace(QStringLiteral("ＭＳ Ｐゴシック")), QStringLiteral("IPAPGothic"));
    const QFont arial = MakePointFont(QStringLiteral("Arial"), 9);
    QCOMPARE(QFontInfo(arial).family(), QStringLiteral("Liberation Sans"));
    // The pixel size is the point size times the vertical dpi over 72: 9 pt at 96 dpi is 12
    // pixels.
    QCOMPARE(arial.pixelSize(), MulDiv(9, GetLogPixelsY(), 72));
    QCOMPARE(QFontInfo(MakePointFont(QStringLiteral("ＭＳ Ｐゴシック"), 9)).family(),
             QStringLiteral("IPAPGothic"));
  }

  void baseUnitsAreTheRoundedLetterAverageAndTheHeight() {
    const QFont font = MakePointFont(QStringLiteral("Arial"), 9);
    const QFontMetrics metrics(font);
    const int nLetters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const DialogBaseUnits units = GetDialogBaseUnits(font);
    // cx × 52 within 26 of the total advance means cx is within half a pixel of the 52-letter
    // average, which is the nearest integer.
    QVERIFY(qAbs(units.cx * 52 - nLetters) <= 26);  // nearest integer average
    QCOMPARE(units.cy, metrics.height());
    qInfo("Arial 9 pt dialog base units: %d x %d", units.cx, units.cy);
  }

  void windowAndControlsFollowTheTemplate_data() {
    QTest::addColumn<int>("templateId");
    QTest::addColumn<bool>("japanese");
    QTest::addColumn<int>("frame");
    QTest::addColumn<QRect>("clientDlu");
    QTest::addColumn<int>("controlId");
    QTest::addColumn<QRect>("controlDlu");
    // frame is the border width in pixels on each side: 5 for template 102 and 0 for 129.
    QTest::newRow("102 en") << 102 << false << 5 << QRect(0, 0, 298, 173) << int(IDC_PROGRESS) << QRect(7, 142, 284, 14);
    QTest::newRow("102 ja") << 102 << true << 5 << QRect(0, 0, 275, 171) << int(IDC_CHOOSE_DISK) << QRect(59, 43, 36, 38);
    QTest::newRow("129 en") << 129 << false << 0 << QRect(0, 0, 181, 90) << 2 << QRect(146, 28, 28, 19);
    QTest::newRow("129 ja") << 129 << true << 0 << QRect(0, 0, 170, 90) << int(IDC_DISK_LIST) << QRect(7, 7, 122, 76);
  }
  void windowAndControlsFollowTheTemplate() {
    QFETCH(int, templateId);
    QFETCH(bool, japanese);
    QFETCH(int, frame);
    QFETCH(QRect, clientDlu);
    QFETCH(int, controlId);
    QFETCH(QRect, controlDlu);
    SetUiLanguage(japanese ? UiLanguage::Japanese : UiLanguage::English);
    CRecordingDlg dlg(templateId);
    QVERIFY(dlg.CreateFromTemplate());
    const DialogBaseUnits units =
        GetDialogBaseUnits(MakePointFont(japanese ? QStringLiteral("ＭＳ Ｐゴシック") : QStringLiteral("Arial"), 9));
    QCOMPARE(dlg.GetBaseUnits().cx, units.cx);
    // Client rectangles are given in dialog units and converted to pixels with the base units of
    // the language's font.
    const QRect rcClient = MapDialogRect(units, 0, 0, clientDlu.width(), clientDlu.height());
    QCOMPARE(dlg.size(), rcClient.size() + QSize(2 * frame, 2 * frame));
    QCOMPARE(dlg.GetClientRect().size(), rcClient.size());
    QCOMPARE(dlg.GetItemClientRect(controlId),
             MapDialogRect(units, controlDlu.x(), controlDlu.y(), controlDlu.width(), controlDlu.height()));
    // Widget geometry is measured from the outer window, while GetItemClientRect is measured from
    // the client area; the two differ by the frame on each axis.
    QCOMPARE(dlg.GetDlgItem(controlId)->geometry().topLeft(),
             dlg.GetItemClientRect(controlId).topLeft() + QPoint(frame, frame));
  }

  void captionsComeInTheInterfaceLanguage() {
    SetUiLanguage(UiLanguage::Japanese);
    CRecordingDlg chooser(129);
    QVERIFY(chooser.CreateFromTemplate());
    QCOMPARE(chooser.windowTitle(), QStringLiteral("Disk 選択"));
    QCOMPARE(qobject_cast<QPushButton*>(chooser.GetDlgItem(2))->text(), QStringLiteral("ｷｬﾝｾﾙ"));
    CRecordingDlg main(102);
    QVERIFY(main.CreateFromTemplate());
    // The MD5 field is read-only, and in the Japanese template the disk label is hidden.
    QVERIFY(qobject_cast<QLineEdit*>(main.GetDlgItem(IDC_MD5_TEXT))->isReadOnly());
    QVERIFY(main.GetDlgItem(IDC_LABEL_TARGET_DISK)->isHidden());
    QCOMPARE(main.GetDlgItemText(IDC_LABEL_TARGET_FILE), QStringLiteral("対象ファイル"));
  }

  void updateDataCopiesBothWays() {
    CRecordingDlg dlg(102);
    QVERIFY(dlg.CreateFromTemplate());
    dlg.m_strPath = "/media/card/";
    dlg.m_bCheck = 1;
    // false copies the members into the controls, and true copies the controls back into the
    // members.
    dlg.UpdateData(false);
    auto* pEdit = qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_TARGET_PATH));
    QCOMPARE(pEdit->text(), QStringLiteral("/media/card/"));
    pEdit->setText(QStringLiteral("/tmp/日本/"));
    qobject_cast<QAbstractButton*>(dlg.GetDlgItem(IDC_UNPROTECT))->setChecked(false);
    dlg.UpdateData(true);
    QCOMPARE(dlg.m_strPath, std::string("/tmp/日本/"));
    QCOMPARE(dlg.m_bCheck, 0);
  }

  // A path that is not valid UTF-8 (an argument of the command line) goes
  // through the field and back as the same bytes; an edit replaces it.
  void updateDataKeepsBytesThatAreNotUtf8() {
    CRecordingDlg dlg(102);
    QVERIFY(dlg.CreateFromTemplate());
    // \xff\xfe is not valid UTF-8. The round trip must still give back the same bytes while the
    // field is left unedited.
    const std::string strRaw = "/tmp/card\xff\xfe.vrk";
    dlg.m_strPath = strRaw;
    dlg.UpdateData(false);
    dlg.UpdateData(true);
    QCOMPARE(dlg.m_strPath, strRaw);
    qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_TARGET_PATH))->setText(QStringLiteral("/tmp/other.vrk"));
    dlg.UpdateData(true);
    QCOMPARE(dlg.m_strPath, std::string("/tmp/other.vrk"));
  }

  // A field filled by the program shows its text from the first character,
  // as the original's edit control does: the left part of a field holding a
  // long text looks exactly like the field holding only its beginning.
  void fieldsShowTheirTextFromTheFirstCharacter_data() {
    QTest::addColumn<bool>("japanese");
    QTest::addColumn<int>("controlId");
    QTest::addColumn<QString>("text");
    const QString label = QStringLiteral("mmcblk10p12:(156,12)  238.5GB (Removable)");
    const QString digest = QStringLiteral("0123456789abcdef0123456789abcdef");
    QTest::newRow("disk en") << false << int(IDC_TARGET_DISK) << label;
    QTest::newRow("disk ja") << true << int(IDC_TARGET_DISK) << label;
    QTest::newRow("md5 ja") << true << int(IDC_MD5_TEXT) << digest;
    QTest::newRow("path ja") << true << int(IDC_TARGET_PATH) << QStringLiteral("/media/user/very/long/directory/of/images/");
  }
  void fieldsShowTheirTextFromTheFirstCharacter() {
    QFETCH(bool, japanese);
    QFETCH(int, controlId);
    QFETCH(QString, text);
    SetUiLanguage(japanese ? UiLanguage::Japanese : UiLanguage::English);
    CRecordingDlg dlg(102);
    QVERIFY(dlg.CreateFromTemplate());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // A reference, so assigning to strMember fills the member bound to the control under test.
    std::string& strMember = controlId == IDC_TARGET_DISK ? dlg.m_strDisk : controlId == IDC_MD5_TEXT ? dlg.m_strMd5 : dlg.m_strPath;
    auto* pEdit = qobject_cast<QLineEdit*>(dlg.GetDlgItem(controlId));
    // The whole text does not fit, or the test would show nothing.
    QVERIFY(pEdit->fontMetrics().horizontalAdvance(text) > pEdit->width());
    // The first 4 characters, then the whole text. Only the width of 3 characters is compared, so
    // a partly shown 4th glyph in the long text does not count.
    strMember = text.left(4).toStdString();
    dlg.UpdateData(false);
    const QImage beginning = pEdit->grab().toImage();
    strMember = text.toStdString();
    dlg.UpdateData(false);
    const QImage whole = pEdit->grab().toImage();
    const int nWidth = pEdit->fontMetrics().horizontalAdvance(text.left(3));
    QCOMPARE(InkColumns(whole, nWidth), InkColumns(beginning, nWidth));
  }

  // Enter in an edit is the quit command; Escape and the close box are
  // command 2 and do not end the run by themselves.
  void keysOfTheModalRun() {
    CRecordingDlg dlg(102);
    QVERIFY(dlg.CreateFromTemplate());
    Later(0, [&] {
      dlg.GetDlgItem(IDC_TARGET_PATH)->setFocus();
      // Escape and then the close box are each expected to record IDCANCEL while the dialog stays
      // visible. Return in the edit then records IDOK and ends the run.
      QTest::keyClick(dlg.GetDlgItem(IDC_TARGET_PATH), Qt::Key_Escape);
      dlg.close();
      QVERIFY(dlg.isVisible());
      QTest::keyClick(dlg.GetDlgItem(IDC_TARGET_PATH), Qt::Key_Return);
    });
    Watchdog(dlg);
    QCOMPARE(dlg.DoModal(), IDOK);
    QCOMPARE(dlg.m_commands, (std::vector<int>{IDCANCEL, IDCANCEL, IDOK}));
  }

  void enterWaitsWhileTheQuitButtonIsDisabled() {
    CRecordingDlg dlg(102);
    QVERIFY(dlg.CreateFromTemplate());
    Later(0, [&] {
      dlg.GetDlgItem(IDOK)->setEnabled(false);
      dlg.GetDlgItem(IDC_TARGET_PATH)->setFocus();
      // With OK disabled, Return records nothing. The run ends only by the SendCommand after OK is
      // enabled again, so the list holds a single IDOK.
      QTest::keyClick(dlg.GetDlgItem(IDC_TARGET_PATH), Qt::Key_Return);
      dlg.GetDlgItem(IDOK)->setEnabled(true);
      dlg.SendCommand(IDOK);
    });
    Watchdog(dlg);
    QCOMPARE(dlg.DoModal(), IDOK);
    QCOMPARE(dlg.m_commands, (std::vector<int>{IDOK}));
  }

  void enterOnTheChooserIsItsDefaultButton() {
    CRecordingDlg dlg(129);
    QVERIFY(dlg.CreateFromTemplate());
    Later(0, [&] {
      // Focus starts on OK as the first tab stop. Return from another control must still end the
      // run with IDOK.
      QCOMPARE(dlg.focusWidget(), dlg.GetDlgItem(IDOK));  // first tab stop
      dlg.GetDlgItem(IDC_MD5_TEXT)->setFocus();
      QTest::keyClick(dlg.GetDlgItem(IDC_MD5_TEXT), Qt::Key_Return);
    });
    Watchdog(dlg);
    QCOMPARE(dlg.DoModal(), IDOK);
  }
};

QTEST_MAIN(TestDialogLayer)
#include "test_DialogLayer.moc"
