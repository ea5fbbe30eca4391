// The version and help box: its texts in both languages, with and without a
// help file beside the executable, and how it follows resizing.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <string>
#include <vector>

#include "app/MessageBox.h"
#include "app/UiLanguage.h"
#include "app/Version.h"
#include "ui/AboutDlg.h"
#include "ui/ControlIds.h"

namespace {

// Opens the dialog's set-up without the modal run, so the test can look.
class CTestAboutDlg : public CAboutDlg {
public:
  // Builds the dialog and runs its initialisation directly, without DoModal, so nothing waits on a
  // modal loop. It returns false only when CreateFromTemplate fails, and each test turns that into
  // a failed QVERIFY. The tests expect m_strHelp, m_strVersion and the controls to be filled once
  // this returns.
  bool SetUp() {
    if (!CreateFromTemplate()) return false;
    OnInitDialog();
    return true;
  }
  // qobject_cast gives null when the control is not of the cast type, so a control of another type
  // crashes here rather than failing a comparison.
  QString HelpBoxText() const { return qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_HELP_TEXT))->toPlainText(); }
  QString VersionLine() const { return qobject_cast<QLabel*>(GetDlgItem(IDC_VERSION_LINE))->text(); }
  QRect ClientRectOf(int nId) const { return GetItemClientRect(nId); }
  QRect Client() const { return GetClientRect(); }
};

// Both the settings file and the help file are written into this directory, and the dialog is
// expected to read them from there.
QString ExecutableDir() { return QCoreApplication::applicationDirPath(); }

// The settings file and help file beside the test program; removed again.
class HelpFiles {
public:
  // Runs at the end of each helpFile row, even after a failed check, so a file from one row never
  // reaches the next row or another test.
  ~HelpFiles() {
    QFile::remove(ExecutableDir() + "/Vodrak.ini");
    QFile::remove(ExecutableDir() + "/help.txt");
  }
  // Writes a [HELP] section whose file key holds the name exactly as given, with CRLF line ends.
  // An empty name leaves "file=" with nothing after it, which is the "empty value" row.
  void NameHelpFile(const QByteArray& name) {
    Write("Vodrak.ini", "[HELP]\r\nfile=" + name + "\r\n");
  }
  // Truncate lets a shorter file replace a longer one from an earlier row. A failed QVERIFY or
  // QCOMPARE here leaves only this helper: the calling test carries on but is marked failed.
  void Write(const QString& strName, const QByteArray& bytes) {
    QFile file(ExecutableDir() + "/" + strName);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
  }
};

// Letters a to z cycle by position, and each byte at index 49, 99, and so on is a newline. That
// gives 50 lines of 49 letters plus a newline. Because each byte depends on its offset, a dropped
// or shifted stretch shows in the comparison.
QByteArray Pattern2500() {
  QByteArray bytes(2500, ' ');
  for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 50 == 49 ? '\n' : 'a' + i % 26);
  return bytes;
}

// The help box holds the text with each CRLF turned into a single LF, so "a\r\nb" is expected to
// show as "a\nb".
QString Shown(const std::string& str) {
  return QString::fromStdString(str).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

}  // namespace

class TestAboutDlg : public QObject {
  Q_OBJECT

private slots:
  // Runs before every test function. A leftover ini could make the dialog read a help file. The
  // language is reset because other tests switch to Japanese.
  void init() {
    QFile::remove(ExecutableDir() + "/Vodrak.ini");
    SetUiLanguage(UiLanguage::English);
  }

  void builtInHelpTexts() {
    const std::string strEnglish = GetBuiltInHelp(true);
    // Equal counts of CRLF and of LF (29 each) mean that no line ends with a bare LF.
    QCOMPARE(QString::fromStdString(strEnglish).count("\r\n"), 29);
    QCOMPARE(QString::fromStdString(strEnglish).count('\n'), 29);
    // rfind from position 0 succeeds only for a match at the start, so this is a starts-with
    // check.
    QVERIFY(strEnglish.rfind("Vodrak is the utility software which handles information in the removable disk.\r\n", 0) == 0);
    // The space before the CRLF and the three-space indent after it are part of the text being
    // checked.
    QVERIFY(strEnglish.find("when there is more than one disk. \r\n   Then clicks") != std::string::npos);
    QVERIFY(QString::fromStdString(strEnglish).endsWith(
        "\r\n   Also, when accessing the disk that the capacity is equal to or more than 1 GByte, "
        "a warning message is displayed.\r\n\r\n"));

    const std::string strJapanese = GetBuiltInHelp(false);
    // The Japanese text has 24 line ends, and again every one of them is a CRLF.
    QCOMPARE(QString::fromStdString(strJapanese).count("\r\n"), 24);
    QCOMPARE(QString::fromStdString(strJapanese).count('\n'), 24);
    QVERIFY(QString::fromStdString(strJapanese).startsWith(
        QString::fromUtf8("Vodrakはディスク内の情報を取り扱うツールです。\r\n")));
    QVERIFY(QString::fromStdString(strJapanese).endsWith(
        QString::fromUtf8("\r\n  また、1GByte以上のディスクへのアクセスは警告が表示されます。\r\n\r\n")));
  }

  // Both pictures show whole: the statics take their pictures' size.
  void picturesAtTheirOwnSize() {
    CTestAboutDlg dlg;
    QVERIFY(dlg.SetUp());
    std::vector<QSize> sizes;
    for (const QLabel* pLabel : dlg.findChildren<QLabel*>()) {
      // Labels without a picture, such as the version line, are skipped, so only picture labels
      // are counted.
      if (pLabel->pixmap().isNull()) continue;
      QCOMPARE(pLabel->size(), pLabel->pixmap().size());
      sizes.push_back(pLabel->size());
    }
    QCOMPARE(int(sizes.size()), 2);
    QVERIFY(std::find(sizes.begin(), sizes.end(), QSize(140, 12)) != sizes.end());
  }

  void versionLine() {
    CTestAboutDlg dlg;
    QVERIFY(dlg.SetUp());
    // The member is built from GetVersionString, while the shown label is compared with the
    // VODRAK_EXPECTED_VERSION macro. The two spaces after the name are part of both. The string
    // concatenation on the next line compiles only when the macro is a string literal.
    QCOMPARE(dlg.m_strVersion, "Vodrak  Ver " + GetVersionString());
    QCOMPARE(dlg.VersionLine(), QString::fromStdString("Vodrak  Ver " VODRAK_EXPECTED_VERSION));
  }

  void languageChoosesTemplateAndText_data() {
    QTest::addColumn<bool>("bJapanese");
    QTest::newRow("English") << false;
    QTest::newRow("Japanese") << true;
  }
  void languageChoosesTemplateAndText() {
    QFETCH(bool, bJapanese);
    SetUiLanguage(bJapanese ? UiLanguage::Japanese : UiLanguage::English);
    CTestAboutDlg dlg;
    QVERIFY(dlg.SetUp());
    // GetBuiltInHelp(true) is the English text (see builtInHelpTexts), so !bJapanese picks the
    // text of the chosen language. The font checks that the template itself changed with the
    // language.
    QCOMPARE(dlg.GetTemplate().strFont, bJapanese ? QString::fromUtf8("ＭＳ Ｐゴシック") : QString("Arial"));
    QCOMPARE(dlg.m_strHelp, GetBuiltInHelp(!bJapanese));
    QCOMPARE(dlg.HelpBoxText(), Shown(GetBuiltInHelp(!bJapanese)));
    QCOMPARE(dlg.windowTitle(), QString("Vodrak"));
  }

  // What the settings file names decides; anything unusable gives the
  // built-in text of the dialog's language.
  void helpFile_data() {
    QTest::addColumn<bool>("bJapanese");
    QTest::addColumn<QByteArray>("iniValue");
    QTest::addColumn<bool>("bWriteFile");
    QTest::addColumn<QByteArray>("fileBytes");
    QTest::addColumn<bool>("bBuiltIn");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray pattern = Pattern2500();
    QByteArray zeroAt1500 = pattern;
    zeroAt1500[1500] = '\0';
    const QByteArray own = "Own help\r\nsecond line\r\n";
    QTest::newRow("file shown as is") << false << QByteArray("help.txt") << true << own << false << own;
    // A named help file is used for Japanese too; it does not replace only the English text.
    QTest::newRow("file also for Japanese") << true << QByteArray("help.txt") << true << own << false << own;
    QTest::newRow("2500 bytes whole") << false << QByteArray("help.txt") << true << pattern << false << pattern;
    // The expectation keeps bytes 0 to 1499, drops bytes 1500 to 1999, and goes on from 2000. So
    // the text stops at the zero and resumes where the block holding that zero ends.
    QTest::newRow("zero byte loses rest of its block")
        << false << QByteArray("help.txt") << true << zeroAt1500 << false
        << pattern.left(1500) + pattern.mid(2000);
    // An empty file that exists gives an empty box, not the built-in text.
    QTest::newRow("empty file, empty box") << false << QByteArray("help.txt") << true << QByteArray() << false
                                          << QByteArray();
    // help.txt exists with its own text but the ini names absent.txt, so only the named file
    // counts; the built-in text is expected.
    QTest::newRow("missing file") << false << QByteArray("absent.txt") << true << own << true << QByteArray();
    QTest::newRow("missing file, Japanese") << true << QByteArray("absent.txt") << false << own << true
                                            << QByteArray();
    // An empty name falls back to the built-in text even though help.txt is present.
    QTest::newRow("empty value") << false << QByteArray("") << true << own << true << QByteArray();
    // Even an absolute path to the very file used in the rows above is expected to give the
    // built-in text.
    QTest::newRow("absolute name") << false << (ExecutableDir() + "/help.txt").toUtf8() << true << own << true
                                   << QByteArray();
  }
  void helpFile() {
    QFETCH(bool, bJapanese);
    QFETCH(QByteArray, iniValue);
    QFETCH(bool, bWriteFile);
    QFETCH(QByteArray, fileBytes);
    QFETCH(bool, bBuiltIn);
    QFETCH(QByteArray, expected);
    HelpFiles files;
    files.NameHelpFile(iniValue);
    if (bWriteFile) files.Write("help.txt", fileBytes);
    SetUiLanguage(bJapanese ? UiLanguage::Japanese : UiLanguage::English);

    CTestAboutDlg dlg;
    QVERIFY(dlg.SetUp());
    // On built-in rows the expected column is ignored in favour of the built-in text of the
    // dialog's language.
    const std::string strExpected = bBuiltIn ? GetBuiltInHelp(!bJapanese) : expected.toStdString();
    QCOMPARE(dlg.m_strHelp, strExpected);
    QCOMPARE(dlg.HelpBoxText(), Shown(strExpected));
  }

  void resizingMovesHelpBoxAndOk() {
    CTestAboutDlg dlg;
    QVERIFY(dlg.SetUp());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QRect rcClient0 = dlg.Client();
    const QRect rcHelp0 = dlg.ClientRectOf(IDC_HELP_TEXT);
    const QRect rcOk0 = dlg.ClientRectOf(IDOK);

    // The client area must grow by exactly the same 101 by 60 as the window.
    dlg.resize(dlg.size() + QSize(101, 60));
    const QRect rcClient = dlg.Client();
    QCOMPARE(rcClient.size(), rcClient0.size() + QSize(101, 60));
    const QRect rcHelp = dlg.ClientRectOf(IDC_HELP_TEXT);
    QCOMPARE(rcHelp.topLeft(), rcHelp0.topLeft());
    // The help box keeps its top-left corner, and its width keeps equal left and right margins.
    QCOMPARE(rcHelp.width(), rcClient.width() - 2 * rcHelp0.left());
    // QRect::bottom is top + height - 1 on both sides of the comparison, so that offset cancels.
    // The gap below the box stays constant.
    QCOMPARE(rcClient.height() - rcHelp.bottom(), rcClient0.height() - rcHelp0.bottom());
    const QRect rcOk = dlg.ClientRectOf(IDOK);
    QCOMPARE(rcOk.size(), rcOk0.size());
    // OK keeps its size and is centred, with integer division. Its distance from the client bottom
    // is the same as before.
    QCOMPARE(rcOk.left(), (rcClient.width() - rcOk0.width()) / 2);
    QCOMPARE(rcClient.height() - rcOk.top(), rcClient0.height() - rcOk0.top());
  }

  void neverSmallerThanOpened() {
    CTestAboutDlg dlg;
    QVERIFY(dlg.SetUp());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QSize sizeOpened = dlg.size();
    // Shrinking in both directions is refused: the size at opening is the minimum.
    dlg.resize(sizeOpened - QSize(50, 40));
    QCOMPARE(dlg.size(), sizeOpened);
    // Width +40 with height -40: the width grows, and the height is held at the opened value.
    dlg.resize(sizeOpened.width() + 40, sizeOpened.height() - 40);
    QCOMPARE(dlg.size(), QSize(sizeOpened.width() + 40, sizeOpened.height()));
  }

  void okEndsTheModalRun() {
    CAboutDlg dlg;
    // A zero timer fires once DoModal's loop runs. A failing QVERIFY inside the lambda returns
    // only from the lambda. The focus check expects OK to hold focus when the dialog opens.
    QTimer::singleShot(0, &dlg, [&dlg] {
      QVERIFY(dlg.isVisible());
      QVERIFY(dlg.focusWidget() == dlg.GetDlgItem(IDOK));
      qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK))->click();
    });
    // Only the click in the timer can end this run; the result must be IDOK.
    QCOMPARE(dlg.DoModal(), IDOK);
  }
};

QTEST_MAIN(TestAboutDlg)
#include "test_AboutDlg.moc"
