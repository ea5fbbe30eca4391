// The main window's set-up and commands on the simulated disk back end, with
// every message box answered from a script.
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/Settings.h"
#include "app/UiLanguage.h"
#include "imaging/engines/OperationChecks.h"
#include "tests/support/SimDeviceSeam.h"
#include "tests/unit/BlockMapText.h"
#include "tests/unit/RecordingHost.h"
#include "ui/ControlIds.h"
#include "ui/SelectDiskDrive.h"
#include "ui/VodrakDlg.h"

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr unsigned MB_QUESTION = MB_YESNO | MB_ICONEXCLAMATION;
const int g_commandControls[] = {IDCANCEL,        IDOK,       IDC_CHOOSE_DISK, IDC_CHOOSE_FILE,
                                 IDC_MD5,         IDC_BACKUP, IDC_RESTORE,     IDC_VERIFY,
                                 IDC_TARGET_PATH, IDC_TARGET_FILE, IDC_MD5_TEXT};

class CTestDlg : public CVodrakDlg {
public:
  using CVodrakDlg::OnInitDialog;

  // Created and set up as the modal run would, without running it.
  void SetUp() {
    QVERIFY(CreateFromTemplate());
    OnInitDialog();
  }
  // A command, and the run it started (on its own thread) waited for, as
  // a user waits for the window to be given back.
  void Command(int nId) {
    SendCommand(nId);
    QTRY_VERIFY_WITH_TIMEOUT(!IsEngineRunning(), 120000);
  }
  QString Text(int nId) const { return qobject_cast<QLineEdit*>(GetDlgItem(nId))->text(); }
  void Type(int nId, const QString& str) { qobject_cast<QLineEdit*>(GetDlgItem(nId))->setText(str); }
  bool CommandsEnabled() const {
    for (int nId : g_commandControls)
      if (!GetDlgItem(nId)->isEnabled()) return false;
    return true;
  }
  bool CommandsDisabled() const {
    for (int nId : g_commandControls)
      if (GetDlgItem(nId)->isEnabled()) return false;
    return true;
  }
};

using Boxes = std::vector<std::pair<std::string, unsigned>>;

std::string Md5Hex(const QByteArray& data) {
  return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toStdString();
}

QByteArray ReadAll(const QString& strPath) {
  QFile file(strPath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& strPath, const QByteArray& data) {
  QFile file(strPath);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(data);
}

// A message-box service that answers through a function, for tests that
// need to know when a box came up.
class CCallbackMessageBox : public CMessageBoxService {
public:
  explicit CCallbackMessageBox(std::function<int(const std::string&, unsigned)> fn) : m_fn(std::move(fn)) {
    SetMessageBoxService(this);
  }
  ~CCallbackMessageBox() override { SetMessageBoxService(nullptr); }
  int Show(const std::string& strText, unsigned nStyle) override { return m_fn(strText, nStyle); }

private:
  std::function<int(const std::string&, unsigned)> m_fn;
};

template <typename Dialog>
Dialog* ActiveModal() {
  return dynamic_cast<Dialog*>(QApplication::activeModalWidget());
}

}  // namespace

class TestMainCommands : public QObject {
  Q_OBJECT

  std::unique_ptr<SimDeviceSeam> m_pSeam;
  std::unique_ptr<QTemporaryDir> m_pDir;

  QString Path(const char* pszName) const { return m_pDir->filePath(QString::fromLatin1(pszName)); }
  std::string Dir() const { return (m_pDir->path() + "/").toStdString(); }
  // The window's image: strFile in the test's folder, typed into its fields.
  void TypeImage(CTestDlg& dlg, const QString& strFile) const {
    dlg.Type(IDC_TARGET_PATH, QString::fromStdString(Dir()));
    dlg.Type(IDC_TARGET_FILE, strFile);
  }

  // A removable card of nBytes as disk 7 with one whole-disk volume.
  SimDisk& AddCard(std::uint64_t nBytes) {
    SimDisk& disk = m_pSeam->AddDisk(7, "sdb", nBytes);
    disk.bPattern = true;
    m_pSeam->AddVolume(7, "sdb", 0);
    return disk;
  }

private slots:
  void init() {
    SetUiLanguage(UiLanguage::English);
    m_pSeam = std::make_unique<SimDeviceSeam>();
    SetDeviceSeam(m_pSeam.get());
    m_pDir = std::make_unique<QTemporaryDir>();
  }
  void cleanup() {
    SetDeviceSeam(nullptr);
    m_pSeam.reset();
    m_pDir.reset();
  }

  void setUpPreselectsTheFirstRemovableDisk() {
    m_pSeam->AddDisk(3, "sda", 64 * MiB, 512, false);
    m_pSeam->AddVolume(3, "sda1", 1);
    AddCard(MiB);
    m_pSeam->AddDisk(8, "sdc", 2 * MiB);
    m_pSeam->AddVolume(8, "sdc", 0);
    CTestDlg dlg;
    bool bChecked = false;
    QTimer::singleShot(0, &dlg, [&] {
      QCOMPARE(dlg.m_nSelDiskNumber, 7);
      QCOMPARE(dlg.m_nSelDiskSize, MiB);
      QCOMPARE(dlg.m_strSelDrive, std::string("sdb"));
      QVERIFY(!dlg.m_strTargetDisk.empty());
      QCOMPARE(dlg.Text(IDC_TARGET_DISK).toStdString(), dlg.m_strTargetDisk);
      QCOMPARE(dlg.m_progress.GetWindowText(), QString());
      QCOMPARE(dlg.focusWidget(), dlg.GetDlgItem(IDC_BACKUP));
      QCOMPARE(dlg.GetDlgItem(IDC_CHOOSE_FILE)->toolTip(), QStringLiteral("Select and register a target disk"));
      QCOMPARE(dlg.GetDlgItem(IDOK)->toolTip(), QStringLiteral("quit"));
      QCOMPARE(dlg.GetDlgItem(IDC_PROGRESS)->toolTip(), QStringLiteral("Vodrak progress"));
      for (int nId : {IDC_MD5, IDC_MD5_TEXT, IDC_UNPROTECT}) QVERIFY(dlg.GetDlgItem(nId)->toolTip().isEmpty());
      QVERIFY(dlg.testAttribute(Qt::WA_AlwaysShowToolTips));
      bChecked = true;
      dlg.SendCommand(IDOK);
    });
    QTimer::singleShot(5000, &dlg, [&] { dlg.EndDialog(-2); });
    QCOMPARE(dlg.DoModal(), IDOK);
    QVERIFY(bChecked);
  }

  void setUpWithoutDisksLeavesTheFieldEmpty() {
    CTestDlg dlg;
    dlg.SetUp();
    QCOMPARE(dlg.m_nSelDiskNumber, -1);
    QVERIFY(dlg.Text(IDC_TARGET_DISK).isEmpty());
  }

  void commandsRefuseWithoutADisk_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("Backup") << int(IDC_BACKUP);
    QTest::newRow("Restore") << int(IDC_RESTORE);
    QTest::newRow("Verify") << int(IDC_VERIFY);
  }
  void commandsRefuseWithoutADisk() {
    QFETCH(int, command);
    WriteAll(Path("card.vrk"), QByteArray(512, 'x'));
    CTestDlg dlg;
    dlg.SetUp();
    TypeImage(dlg, QStringLiteral("card.vrk"));
    CScriptedMessageBox boxes({IDYES, IDYES, IDYES});
    dlg.Command(command);
    QCOMPARE(boxes.m_asked, (Boxes{{"select a disk", MB_OK}}));
    QCOMPARE(ReadAll(Path("card.vrk")), QByteArray(512, 'x'));
  }

  void backupOverwriteAnsweredNoLeavesTheFile() {
    AddCard(MiB);
    WriteAll(Path("card.vrk"), "keep");
    CTestDlg dlg;
    dlg.SetUp();
    TypeImage(dlg, QStringLiteral("card.vrk"));
    dlg.Type(IDC_MD5_TEXT, QStringLiteral("typed"));
    CScriptedMessageBox boxes({IDNO});
    dlg.Command(IDC_BACKUP);
    QCOMPARE(boxes.m_asked,
             (Boxes{{"The image file already exists.\nDo you want to replace the existing file?", MB_QUESTION}}));
    QCOMPARE(ReadAll(Path("card.vrk")), QByteArray("keep"));
    QCOMPARE(dlg.m_strMd5, std::string("typed"));
    QVERIFY(dlg.CommandsEnabled());
  }

  // The settings turn Backup's block map on: with UsedBlocksOnly the image
  // holds the blocks in use (the sectors up to the partition and the
  // partition, whose file system is unknown and so taken whole, with a box
  // saying so) and zeros after them, and the map lies beside it.
  void backupOfTheBlocksInUseFollowsTheSettings() {
    AddCard(MiB);
    QByteArray mbr(512, '\0');
    mbr[446 + 4] = '\x83';
    mbr[446 + 9] = 1;   // first sector 256
    mbr[446 + 13] = 1;  // 256 sectors
    mbr[510] = '\x55';
    mbr[511] = '\xAA';
    OsHandle hDisk = NO_HANDLE;
    QCOMPARE(m_pSeam->OpenDisk(7, true, hDisk), 0);
    std::size_t nDone = 0;
    QCOMPARE(m_pSeam->WriteAt(hDisk, 0, mbr.data(), 512, nDone), 0);
    m_pSeam->Close(hDisk);
    CTestDlg dlg;
    dlg.SetUp();
    TypeImage(dlg, QStringLiteral("card.vrk"));
    g_bBackupBlockMap = g_bBackupUsedOnly = 1;
    CScriptedMessageBox boxes;
    dlg.Command(IDC_BACKUP);
    g_bBackupBlockMap = g_bBackupUsedOnly = 0;
    QCOMPARE(boxes.m_asked.size(), std::size_t(1));
    QVERIFY2(boxes.m_asked[0].first.find("partition 1") != std::string::npos, boxes.m_asked[0].first.c_str());
    const std::vector<std::uint8_t> used = m_pSeam->Contents(7, 0, 256 * 1024);
    QByteArray expected(reinterpret_cast<const char*>(used.data()), int(used.size()));
    expected.append(QByteArray(int(MiB) - expected.size(), '\0'));
    QCOMPARE(ReadAll(Path("card.vrk")), expected);
    QVERIFY(QFile::exists(Path("card.vrk.bmap")));
    QVERIFY(!dlg.m_strMd5.empty());
  }

  void backupWithBothFieldsEmptyAsksForAFile() {
    AddCard(MiB);
    CTestDlg dlg;
    dlg.SetUp();
    CScriptedMessageBox boxes;
    dlg.Command(IDC_BACKUP);
    QCOMPARE(boxes.m_asked, (Boxes{{"Select a target image file.", MB_OK}}));
  }

  // A path field naming a directory and an empty name: the directory counts
  // as an existing image; replacing it is refused and nothing is lost.
  void backupOntoADirectoryIsRefused() {
    AddCard(MiB);
    QVERIFY(QDir(m_pDir->path()).mkdir(QStringLiteral("keep")));
    WriteAll(Path("keep/inside.vrk"), "inside");
    CTestDlg dlg;
    dlg.SetUp();
    dlg.Type(IDC_TARGET_PATH, Path("keep"));
    CScriptedMessageBox boxes({IDYES});
    dlg.Command(IDC_BACKUP);
    QVERIFY(boxes.m_asked.size() >= 2);
    QCOMPARE(boxes.m_asked[0].first,
             std::string("The image file already exists.\nDo you want to replace the existing file?"));
    QCOMPARE(ReadAll(Path("keep/inside.vrk")), QByteArray("inside"));
    QVERIFY(dlg.m_strMd5.empty());
    QVERIFY(dlg.CommandsEnabled());
    QCOMPARE(dlg.m_progress.GetPos(), 0);
  }

  // A name that promises a compressed format the program does not write is
  // refused before the disk is opened, and no file appears under it.
  void backupUnderANameOfAFormatNotWrittenIsRefused() {
    AddCard(MiB);
    CTestDlg dlg;
    dlg.SetUp();
    dlg.Type(IDC_TARGET_PATH, m_pDir->path());
    dlg.Type(IDC_TARGET_FILE, QStringLiteral("card.img.lz4"));
    CScriptedMessageBox boxes({IDYES});
    m_pSeam->ClearCalls();
    dlg.SendCommand(IDC_BACKUP);
    QCOMPARE(boxes.m_asked, (Boxes{{FormatNotWrittenText() + "\n" + Path("card.img.lz4").toStdString(), MB_OK}}));
    QCOMPARE(m_pSeam->CountCalls(SimCallKind::OpenDisk), 0);
    QVERIFY(!QFile::exists(Path("card.img.lz4")));
    QVERIFY(dlg.CommandsEnabled());
  }

  void backupToANewFileCopiesTheDisk() {
    AddCard(MiB);
    CTestDlg dlg;
    dlg.SetUp();
    dlg.Type(IDC_TARGET_PATH, m_pDir->path());  // no trailing separator: one is added
    dlg.Type(IDC_TARGET_FILE, QStringLiteral("new.vrk"));
    CScriptedMessageBox boxes;
    dlg.Command(IDC_BACKUP);
    QVERIFY(boxes.m_asked.empty());
    const QByteArray image = ReadAll(Path("new.vrk"));
    const std::vector<std::uint8_t> disk = m_pSeam->Contents(7, 0, MiB);
    QCOMPARE(image, QByteArray(reinterpret_cast<const char*>(disk.data()), static_cast<int>(disk.size())));
    QCOMPARE(dlg.m_strMd5, Md5Hex(image));
    QCOMPARE(dlg.Text(IDC_MD5_TEXT).toStdString(), dlg.m_strMd5);
    QCOMPARE(dlg.m_progress.GetPos(), 0);
    QVERIFY(dlg.m_progress.GetWindowText().startsWith(QStringLiteral("Reading has completed.")));
    QVERIFY(dlg.CommandsEnabled());
    QCOMPARE(dlg.focusWidget(), dlg.GetDlgItem(IDC_BACKUP));
  }

  // A Backup that never starts leaves no "completed" of the run before it on
  // the bar, whatever stopped it: a missing folder, an image held elsewhere.
  void runThatNeverStartsShowsNoEarlierOutcome() {
    AddCard(MiB);
    CTestDlg dlg;
    dlg.SetUp();
    dlg.Type(IDC_TARGET_PATH, m_pDir->path());
    dlg.Type(IDC_TARGET_FILE, QStringLiteral("first.vrk"));
    {
      CScriptedMessageBox boxes;
      dlg.Command(IDC_BACKUP);
    }
    QVERIFY(dlg.m_progress.GetWindowText().startsWith(QStringLiteral("Reading has completed.")));
    dlg.Type(IDC_TARGET_PATH, Path("missing"));
    {
      CScriptedMessageBox boxes;
      dlg.Command(IDC_BACKUP);
      QCOMPARE(boxes.m_asked.size(), std::size_t{1});  // why the image could not be created
    }
    QCOMPARE(dlg.m_progress.GetWindowText(), QString());
    QVERIFY(dlg.m_strMd5.empty());
  }

  void restoreFillNameWithAnEmptyPathFillsTheDisk() {
    AddCard(MiB);
    CTestDlg dlg;
    dlg.SetUp();
    dlg.Type(IDC_TARGET_FILE, QStringLiteral("ff"));
    CScriptedMessageBox boxes({IDYES});
    dlg.Command(IDC_RESTORE);
    QCOMPARE(boxes.m_asked, (Boxes{{"Writes a image file to the disk you selected. Do you agree with that?", MB_QUESTION}}));
    QCOMPARE(m_pSeam->Contents(7, 0, MiB), std::vector<std::uint8_t>(MiB, 0xFF));
    QVERIFY(dlg.m_strMd5.empty());
    QCOMPARE(dlg.focusWidget(), dlg.GetDlgItem(IDC_RESTORE));
  }

  void fillNameWithAPathIsAFileName() {
    AddCard(MiB);
    const std::vector<std::uint8_t> before = m_pSeam->Contents(7, 0, 4096);
    CTestDlg dlg;
    dlg.SetUp();
    TypeImage(dlg, QStringLiteral("FF"));
    CScriptedMessageBox boxes({IDYES, IDYES});
    dlg.Command(IDC_RESTORE);
    QCOMPARE(boxes.m_asked, (Boxes{{"Select a target image file.", MB_OK}}));
    QCOMPARE(m_pSeam->Contents(7, 0, 4096), before);
  }

  void sizeQuestions_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("imageBytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<unsigned>("style");
    QTest::newRow("Restore, larger image")
        << int(IDC_RESTORE) << int(2 * MiB)
        << "The size of the image file exceeds the size of the selected disk.\nDo you agree with that.\n"
           "disk  1.0MByte ← file  2.0MByte"
        << MB_QUESTION;
    QTest::newRow("Restore, smaller image")
        << int(IDC_RESTORE) << int(MiB / 2)
        << "The size of the image file you selected is smaller than the size of the disk you selected.\n"
           "Do you agree with that.\ndisk  1.0MByte ← file  0.5MByte"
        << MB_QUESTION;
    QTest::newRow("Verify, smaller image")
        << int(IDC_VERIFY) << int(MiB / 2)
        << "The size of the image file you selected is smaller than the size of the disk you selected.\n"
           "Do you agree with that.\ndisk  1.0MByte :: file  0.5MByte"
        << MB_QUESTION;
    QTest::newRow("Verify refuses a larger image")
        << int(IDC_VERIFY) << int(2 * MiB)
        << "The size of the image file exceeds the size of the selected disk.\nDo you agree with that."
        << unsigned(MB_OK);
  }
  void sizeQuestions() {
    QFETCH(int, command);
    QFETCH(int, imageBytes);
    QFETCH(QString, text);
    QFETCH(unsigned, style);
    AddCard(MiB);
    const std::vector<std::uint8_t> before = m_pSeam->Contents(7, 0, 4096);
    WriteAll(Path("card.vrk"), QByteArray(imageBytes, '\x5a'));
    CTestDlg dlg;
    dlg.SetUp();
    TypeImage(dlg, QStringLiteral("card.vrk"));
    CScriptedMessageBox boxes({IDNO});
    dlg.Command(command);
    QCOMPARE(boxes.m_asked, (Boxes{{text.toStdString(), style}}));
    QCOMPARE(m_pSeam->Contents(7, 0, 4096), before);
    QVERIFY(dlg.CommandsEnabled());
  }

  // A Restore of an image larger than the disk, agreed to, writes the
  // disk's size of it; the digest field's tooltip says how much of the
  // image was left out, in the window's language. A whole image says nothing.
  void restoreOfALargerImageSaysWhatWasLeftOut_data() {
    QTest::addColumn<int>("imageBytes");
    QTest::addColumn<bool>("japanese");
    QTest::addColumn<QString>("line");  // the tooltip's line; empty: none
    QTest::newRow("larger") << int(4 * MiB) << false
                            << QStringLiteral("only the first 1.0 MB of the image's 4.0 MB were written");
    QTest::newRow("larger, Japanese") << int(4 * MiB) << true
                                      << QStringLiteral("最初の 1.0 MB だけを書き込みました（イメージは 4.0 MB）");
    QTest::newRow("same size") << int(MiB) << false << QString();
  }
  void restoreOfALargerImageSaysWhatWasLeftOut() {
    QFETCH(int, imageBytes);
    QFETCH(bool, japanese);
    QFETCH(QString, line);
    SetUiLanguage(japanese ? UiLanguage::Japanese : UiLanguage::English);
    AddCard(MiB);
    WriteAll(Path("card.vrk"), QByteArray(imageBytes, '\x5a'));
    CTestDlg dlg;
    dlg.SetUp();
    TypeImage(dlg, QStringLiteral("card.vrk"));
    CScriptedMessageBox boxes({IDYES, IDYES});
    dlg.Command(IDC_RESTORE);
    QCOMPARE(m_pSeam->Contents(7, 0, MiB), std::vector<std::uint8_t>(MiB, 0x5a));
    QVERIFY(!dlg.m_strMd5.empty());
    const QString strTip = dlg.GetDlgItem(IDC_MD5_TEXT)->toolTip();
    if (line.isEmpty()) QVERIFY2(!strTip.contains(QStringLiteral(" MB")), qPrintable(strTip));
    else QVERIFY2(strTip.split(QLatin1Char('\n')).contains(line), qPrintable(strTip));
  }

  // A block map beside the image (card.vrk.bmap) maps its first two blocks
  // of 4096 bytes: the window keeps to it unless the settings turn maps
  // beside images off; a damaged map is refused in a box, nothing written.
  // The digest field's tooltip says which map was kept to and what that
  // means, in the window's language.
  void restoreKeepsToABlockMapBesideTheImage_data() {
    QTest::addColumn<int>("beside");
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<bool>("japanese");
    QTest::addColumn<int>("written");  // bytes the image reaches on the disk
    QTest::newRow("map beside") << 1 << false << false << 8192;
    QTest::newRow("map beside, Japanese") << 1 << false << true << 8192;
    QTest::newRow("maps beside turned off") << 0 << false << false << int(MiB);
    QTest::newRow("damaged map") << 1 << true << false << 0;
    QTest::newRow("damaged map, Japanese") << 1 << true << true << 0;
  }
  void restoreKeepsToABlockMapBesideTheImage() {
    QFETCH(int, beside);
    QFETCH(bool, damaged);
    QFETCH(bool, japanese);
    QFETCH(int, written);
    SetUiLanguage(japanese ? UiLanguage::Japanese : UiLanguage::English);
    AddCard(MiB);
    const std::vector<std::uint8_t> before = m_pSeam->Contents(7, 0, MiB);
    const QByteArray image(int(MiB), '\x3c');
    WriteAll(Path("card.vrk"), image);
    std::string strMap = MapText("2.0", MiB, 4096, 256, 2,
                                 "<Range chksum=\"" + ShaHex(std::string(8192, '\x3c'), false) + "\">0-1</Range>\n");
    if (damaged) strMap.replace(strMap.find("0-1"), 3, "0-2");
    WriteAll(Path("card.vrk.bmap"), QByteArray::fromStdString(strMap));
    g_bBlockMapsBeside = beside;
    CTestDlg dlg;
    dlg.SetUp();
    TypeImage(dlg, QStringLiteral("card.vrk"));
    CScriptedMessageBox boxes({IDYES});
    dlg.Command(IDC_RESTORE);
    g_bBlockMapsBeside = 1;
    const std::string strReason =
        japanese ? "マップ自身のチェックサムが内容と一致しません（マップが壊れているか、書き換えられています）"
                 : "its own checksum does not match its content (the map is damaged or was edited)";
    if (damaged) {
      QCOMPARE(boxes.m_asked.size(), std::size_t(2));
      QCOMPARE(boxes.m_asked[1].first,
               japanese ? "イメージの横にあるブロックマップは使えません。書き込みも照合も行っていません。\nブロックマップ " +
                              Dir() + "card.vrk.bmap: " + strReason
                        : "The block map beside the image cannot be used. Nothing was written or compared.\nblock map " +
                              Dir() + "card.vrk.bmap: " + strReason);
    }
    const QString strTip = dlg.GetDlgItem(IDC_MD5_TEXT)->toolTip();
    const QString strMapped =
        japanese ? QStringLiteral("ブロックマップ card.vrk.bmap: 0.0 MB（全体 1.0 MB のうち）がマップされています\n"
                                  "マップされた範囲だけを書き込み、")
                 : QStringLiteral("block map card.vrk.bmap: 0.0 MB of 1.0 MB mapped\nonly the mapped ranges are written, ");
    QCOMPARE(strTip.contains(strMapped), beside && !damaged);
    std::vector<std::uint8_t> expected = before;
    std::fill_n(expected.begin(), written, std::uint8_t(0x3c));
    QCOMPARE(m_pSeam->Contents(7, 0, MiB), expected);
  }

  // A gzip image is measured before its questions, with a caption on the
  // bar; a No to them leaves no caption of a run that did not happen.
  void noToTheQuestionsOfAMeasuredImageLeavesNoCaption() {
    AddCard(MiB);
    WriteAll(Path("card.img"), QByteArray(int(MiB / 2), '\x5a'));
    QVERIFY(std::system(("gzip -f '" + Dir() + "card.img'").c_str()) == 0);
    for (const int nCommand : {int(IDC_VERIFY), int(IDC_RESTORE)}) {
      CTestDlg dlg;
      dlg.SetUp();
      TypeImage(dlg, QStringLiteral("card.img.gz"));
      QString strCaptionAsked;
      CCallbackMessageBox boxes([&](const std::string&, unsigned) {
        strCaptionAsked = dlg.m_progress.GetWindowText();
        return IDNO;
      });
      dlg.Command(nCommand);
      QVERIFY2(strCaptionAsked.contains(QStringLiteral("measuring")), qPrintable(strCaptionAsked));
      QVERIFY2(dlg.m_progress.GetWindowText().isEmpty(), qPrintable(dlg.m_progress.GetWindowText()));
      QVERIFY(dlg.CommandsEnabled());
    }
  }

  // Three removable cards, disks 7, 8 and 9, of 1 MiB each; Ctrl-clicks in
  // the chooser pick the first and the third.
  void ChooseFirstAndThird(CTestDlg& dlg) {
    AddCard(MiB);
    for (const int nDisk : {8, 9}) {
      m_pSeam->AddDisk(nDisk, nDisk == 8 ? "sdc" : "sdd", MiB).bPattern = true;
      m_pSeam->AddVolume(nDisk, nDisk == 8 ? "sdc" : "sdd", 0);
    }
    dlg.SetUp();
    QTimer::singleShot(0, [] {
      CSelectDiskDrive* pChooser = ActiveModal<CSelectDiskDrive>();
      QVERIFY(pChooser);
      CListBox& list = pChooser->m_list;
      QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualItemRect(list.item(0)).center());
      QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier,
                        list.visualItemRect(list.item(2)).center());
      QCOMPARE(list.GetSelectedLines(), (std::vector<int>{0, 2}));
      pChooser->SendCommand(IDOK);
    });
    dlg.SendCommand(IDC_CHOOSE_DISK);
  }

  void chooserTakesSeveralDisksAndTheFieldNamesThemAll() {
    CTestDlg dlg;
    ChooseFirstAndThird(dlg);
    QCOMPARE(dlg.m_nSelDiskNumber, 7);
    QCOMPARE(dlg.m_otherDisks.size(), std::size_t(1));
    QCOMPARE(dlg.m_otherDisks[0].m_nDiskNumber, 9);
    QCOMPARE(dlg.Text(IDC_TARGET_DISK), QStringLiteral("2 disks: sdb, sdd"));
    const QString strTip = dlg.GetDlgItem(IDC_TARGET_DISK)->toolTip();
    QVERIFY2(strTip.contains(QString::fromStdString(dlg.m_strSelLabel)), qPrintable(strTip));
    QVERIFY2(strTip.contains(QString::fromStdString(dlg.m_otherDisks[0].m_strLabel)), qPrintable(strTip));
    // One disk chosen again: the field names it alone.
    QTimer::singleShot(0, [] {
      CSelectDiskDrive* pChooser = ActiveModal<CSelectDiskDrive>();
      pChooser->m_list.SetCurSel(1);
      pChooser->SendCommand(IDOK);
    });
    dlg.SendCommand(IDC_CHOOSE_DISK);
    QVERIFY(dlg.m_otherDisks.empty());
    QCOMPARE(dlg.m_nSelDiskNumber, 8);
    QCOMPARE(dlg.Text(IDC_TARGET_DISK).toStdString(), dlg.m_strSelLabel);
  }

  // Two volumes of one disk chosen together are that disk once.
  void twoVolumesOfOneDiskAreOneDisk() {
    m_pSeam->AddDisk(7, "sdb", 2 * MiB);
    m_pSeam->AddVolume(7, "sdb1", 1);
    m_pSeam->AddVolume(7, "sdb2", 2);
    CTestDlg dlg;
    dlg.SetUp();
    QTimer::singleShot(0, [] {
      CSelectDiskDrive* pChooser = ActiveModal<CSelectDiskDrive>();
      QCOMPARE(pChooser->m_list.GetCount(), 2);
      pChooser->m_list.item(0)->setSelected(true);
      pChooser->m_list.item(1)->setSelected(true);
      pChooser->SendCommand(IDOK);
    });
    dlg.SendCommand(IDC_CHOOSE_DISK);
    QCOMPARE(dlg.m_nSelDiskNumber, 7);
    QVERIFY(dlg.m_otherDisks.empty());
    QCOMPARE(dlg.Text(IDC_TARGET_DISK).toStdString(), dlg.m_strSelLabel);
  }

  void restoreOnSeveralDisksWritesEachAndAsksOnce() {
    CTestDlg dlg;
    ChooseFirstAndThird(dlg);
    const QByteArray image(int(MiB), '\x5a');
    WriteAll(Path("card.vrk"), image);
    TypeImage(dlg, QStringLiteral("card.vrk"));
    CScriptedMessageBox boxes({IDYES});
    dlg.Command(IDC_RESTORE);
    QCOMPARE(boxes.m_asked.size(), std::size_t(1));
    QCOMPARE(boxes.m_asked[0].first, "Writes a image file to the disk you selected. Do you agree with that?\n" +
                                         dlg.m_strSelLabel + "\n" + dlg.m_otherDisks[0].m_strLabel);
    QCOMPARE(m_pSeam->Contents(7, 0, MiB), std::vector<std::uint8_t>(MiB, 0x5a));
    QCOMPARE(m_pSeam->Contents(9, 0, MiB), std::vector<std::uint8_t>(MiB, 0x5a));
    QVERIFY(m_pSeam->Contents(8, 0, 16) != std::vector<std::uint8_t>(16, 0x5a));
    QCOMPARE(dlg.m_strMd5, Md5Hex(image));
    QCOMPARE(dlg.m_progress.GetWindowText(), QStringLiteral("Writing has completed. 1.0MByte"));
    QVERIFY(dlg.CommandsEnabled());
  }

  // A disk that fails ends alone: the other is written, a box names the
  // failed one with the system's reason, and no digest is shown.
  void restoreOnSeveralDisksListsTheDiskThatFailed() {
    CTestDlg dlg;
    ChooseFirstAndThird(dlg);
    m_pSeam->Disk(9).bWriteProtected = true;
    WriteAll(Path("card.vrk"), QByteArray(int(MiB), '\x21'));
    TypeImage(dlg, QStringLiteral("card.vrk"));
    CScriptedMessageBox boxes({IDYES});
    dlg.Command(IDC_RESTORE);
    QCOMPARE(m_pSeam->Contents(7, 0, MiB), std::vector<std::uint8_t>(MiB, 0x21));
    QCOMPARE(boxes.m_asked.size(), std::size_t(2));
    QCOMPARE(boxes.m_asked[1].first, "These disks did not complete:\n" + dlg.m_otherDisks[0].m_strLabel +
                                         ": failed: the disk: " + m_pSeam->ErrorText(EROFS) + " at byte 0");
    QVERIFY(dlg.m_strMd5.empty());
  }

  void backupRefusesSeveralDisks() {
    CTestDlg dlg;
    ChooseFirstAndThird(dlg);
    TypeImage(dlg, QStringLiteral("copy.vrk"));
    CScriptedMessageBox boxes;
    dlg.Command(IDC_BACKUP);
    QCOMPARE(boxes.m_asked, (Boxes{{"Backup copies one disk. Choose only one disk.", MB_OK}}));
    QVERIFY(!QFile::exists(Path("copy.vrk")));
    QCOMPARE(m_pSeam->CountCalls(SimCallKind::OpenDisk), 0);
  }

  void restoreOfAnEqualImageAsksOnlyToStart() {
    AddCard(MiB);
    const QByteArray image(int(MiB), '\x3c');
    WriteAll(Path("card.vrk"), image);
    CTestDlg dlg;
    dlg.SetUp();
    TypeImage(dlg, QStringLiteral("card.vrk"));
    CScriptedMessageBox boxes({IDYES});
    dlg.Command(IDC_RESTORE);
    QCOMPARE(boxes.m_asked.size(), std::size_t(1));
    QCOMPARE(boxes.m_asked[0].first, std::string("Writes a image file to the disk you selected. Do you agree with that?"));
    QCOMPARE(m_pSeam->Contents(7, 0, MiB), std::vector<std::uint8_t>(MiB, 0x3c));
    QCOMPARE(dlg.m_strMd5, Md5Hex(image));
    QCOMPARE(dlg.m_progress.GetPos(), 0);
  }

  // A Verify that finds a difference shows the mismatch caption, then a box
  // that says where it lies and what reading it again showed.
  void verifyDifferenceIsExplainedInABoxAfterTheCaption() {
    AddCard(MiB);
    std::vector<std::uint8_t> disk = m_pSeam->Contents(7, 0, MiB);
    disk[300000] ^= 0x10;
    WriteAll(Path("card.vrk"), QByteArray(reinterpret_cast<const char*>(disk.data()), static_cast<int>(disk.size())));
    CTestDlg dlg;
    dlg.SetUp();
    TypeImage(dlg, QStringLiteral("card.vrk"));
    QString strCaptionAtBox;
    std::vector<std::string> boxes;
    CCallbackMessageBox answers([&](const std::string& strText, unsigned nStyle) {
      boxes.push_back(strText);
      if (nStyle & MB_YESNO) return IDYES;
      strCaptionAtBox = dlg.m_progress.GetWindowText();
      return IDOK;
    });
    dlg.Command(IDC_VERIFY);
    QCOMPARE(boxes.size(), std::size_t(2));
    QCOMPARE(boxes[1], std::string("The first difference is at byte 300000, in sector 585.\n"
                                   "Read twice more, the disk gave the same wrong bytes each time: the card holds "
                                   "different data."));
    QVERIFY(strCaptionAtBox.startsWith(QStringLiteral("Does not match.")));
  }

  // While a run moves bytes, the title leads with the percent and the time
  // left, and the bar's tooltip adds the speed; afterwards both are as before.
  void titleAndToolTipTellPercentAndTimeLeft() {
    SimDisk& card = AddCard(4 * MiB);
    card.nStallMs = 400;
    WriteAll(Path("card.vrk"), QByteArray(int(4 * MiB), '\x11'));
    CTestDlg dlg;
    dlg.SetUp();
    TypeImage(dlg, QStringLiteral("card.vrk"));
    const QString strTitle = dlg.windowTitle();
    const QString strTip = dlg.m_progress.toolTip();
    QStringList titles;
    QStringList tips;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      if (!dlg.IsEngineRunning()) return;
      titles << dlg.windowTitle();
      tips << dlg.m_progress.toolTip();
    });
    ticker.start(100);
    CScriptedMessageBox boxes({IDYES});
    dlg.Command(IDC_RESTORE);
    ticker.stop();
    // The window's own title and tip follow, when it has them.
    const QString strTitleAfter = strTitle.isEmpty() ? QString() : " - " + QRegularExpression::escape(strTitle);
    const QString strTipBefore = strTip.isEmpty() ? QString() : QRegularExpression::escape(strTip) + "\n";
    const QRegularExpression title(QStringLiteral("^\\d+%  \\d+:\\d\\d left") + strTitleAfter + "$");
    const QRegularExpression tip("^" + strTipBefore + QStringLiteral("\\d+%  \\d+\\.\\d MB/s  \\d+:\\d\\d left$"));
    QVERIFY2(!titles.filter(title).isEmpty(), qPrintable(titles.join(QStringLiteral(" | "))));
    QVERIFY2(!tips.filter(tip).isEmpty(), qPrintable(tips.join(QStringLiteral(" | "))));
    QCOMPARE(dlg.windowTitle(), strTitle);
    QCOMPARE(dlg.m_progress.toolTip(), strTip);
    QCOMPARE(m_pSeam->Contents(7, 0, MiB), std::vector<std::uint8_t>(MiB, 0x11));
  }

  // With EjectWhenDone the drive is powered off after a completed Restore; a
  // refusal is told in a box, a success needs none.
  void ejectWhenDonePowersTheDriveOff_data() {
    QTest::addColumn<int>("nError");
    QTest::newRow("done") << 0;
    QTest::newRow("refused") << int(EACCES);
  }
  void ejectWhenDonePowersTheDriveOff() {
    QFETCH(int, nError);
    SimDisk& card = AddCard(MiB);
    card.nPowerOffError = nError;
    card.strPowerOffReason = "not authorized";
    WriteAll(Path("card.vrk"), QByteArray(int(MiB), '\x3c'));
    CTestDlg dlg;
    dlg.SetUp();
    TypeImage(dlg, QStringLiteral("card.vrk"));
    g_bEjectWhenDone = 1;
    CScriptedMessageBox boxes({IDYES});
    dlg.Command(IDC_RESTORE);
    g_bEjectWhenDone = 0;
    QCOMPARE(m_pSeam->Calls(SimCallKind::PowerOffDisk).size(), std::size_t(1));
    QCOMPARE(m_pSeam->Calls(SimCallKind::PowerOffDisk)[0].nDiskNumber, 7);
    if (nError == 0) {
      QCOMPARE(boxes.m_asked.size(), std::size_t(1));
      QVERIFY(card.bVanished);
    } else {
      QCOMPARE(boxes.m_asked.size(), std::size_t(2));
      QCOMPARE(boxes.m_asked[1].first,
               std::string("Everything is written, but the drive could not be powered off: not authorized"));
    }
  }

  void md5UsesTheLastExchangedPath() {
    WriteAll(Path("a.vrk"), "first image");
    WriteAll(Path("b.vrk"), "second image");
    CTestDlg dlg;
    dlg.SetUp();
    TypeImage(dlg, QStringLiteral("a.vrk"));
    dlg.UpdateData(true);
    dlg.Type(IDC_TARGET_FILE, QStringLiteral("b.vrk"));
    CScriptedMessageBox boxes;
    dlg.Command(IDC_MD5);
    QVERIFY(boxes.m_asked.empty());
    QCOMPARE(dlg.m_strMd5, Md5Hex("first image"));
    QCOMPARE(dlg.Text(IDC_TARGET_FILE), QStringLiteral("a.vrk"));
    QCOMPARE(dlg.Text(IDC_MD5_TEXT).toStdString(), Md5Hex("first image"));
    QCOMPARE(dlg.m_progress.GetPos(), 0);
    QVERIFY(dlg.CommandsEnabled());
  }

  // A compressed image that cannot even be opened (damaged in its first
  // bytes) says why in a box, as a damaged one found while reading does.
  void md5OfAnImageThatCannotBeOpenedSaysWhy() {
    QByteArray damaged("\xfd" "7zXZ", 6);
    damaged.append(QByteArray(64, '\x5a'));
    WriteAll(Path("card.img.xz"), damaged);
    CTestDlg dlg;
    dlg.SetUp();
    TypeImage(dlg, QStringLiteral("card.img.xz"));
    dlg.UpdateData(true);
    CScriptedMessageBox boxes;
    dlg.Command(IDC_MD5);
    QCOMPARE(boxes.m_asked.size(), std::size_t{1});
    QCOMPARE(boxes.m_asked[0].second, unsigned{MB_OK | MB_ICONHAND});
    QVERIFY(!boxes.m_asked[0].first.empty());
    QVERIFY(dlg.m_strMd5.empty());
    QVERIFY(dlg.CommandsEnabled());
  }

  // A checksum file beside the image that does not match: a box after the
  // digest, naming the checksum file; one that matches shows nothing. The
  // MD5 field's tooltip shows the SHA-256 and the result either way.
  void md5ShowsABoxWhenThePublishedChecksumDoesNotMatch() {
    WriteAll(Path("card.vrk"), "card image");
    struct Case {
      QByteArray sums;
      Boxes boxes;
      const char* pszLine;
    };
    const QByteArray md5 = QByteArray::fromStdString(Md5Hex("card image"));
    const Case cases[] = {
        {md5 + "  card.vrk\n", {}, "MD5SUMS: card.vrk matches (MD5 of the file)"},
        {QByteArray(32, '0') + "  card.vrk\n",
         {{"The image does not match the checksum published for it.\nMD5SUMS: card.vrk DOES NOT MATCH", MB_OK}},
         "MD5SUMS: card.vrk DOES NOT MATCH"},
    };
    for (const Case& c : cases) {
      WriteAll(Path("MD5SUMS"), c.sums);
      CTestDlg dlg;
      dlg.SetUp();
      TypeImage(dlg, QStringLiteral("card.vrk"));
      dlg.UpdateData(true);
      CScriptedMessageBox boxes;
      dlg.Command(IDC_MD5);
      QCOMPARE(boxes.m_asked, c.boxes);
      QCOMPARE(dlg.m_strMd5, Md5Hex("card image"));
      QCOMPARE(dlg.GetDlgItem(IDC_MD5_TEXT)->toolTip(),
               QStringLiteral("SHA-256: 1ddc65d8509f8f7d8e570fd3bcce90bf03ac7bd39bb24075bc83296631eec8a2\n") +
                   QString::fromLatin1(c.pszLine));
    }
  }

  // A checksum file signed by a key of the user's own: a bad signature is a
  // box after the run, in the window's language; the tooltip shows what the
  // signature says beside the checksum's result.
  void md5ShowsABoxWhenTheSignatureIsBad() {
    const QString strHome = m_pDir->filePath(QStringLiteral("gnupg"));
    QVERIFY(QDir().mkpath(strHome));
    QFile::setPermissions(strHome, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    WriteAll(Path("card.vrk"), "card image");
    WriteAll(Path("MD5SUMS"), QByteArray::fromStdString(Md5Hex("card image")) + "  card.vrk\n");
    const QString strSetUp = QStringLiteral(
        "cd '%1' && export GNUPGHOME='%2' && { gpg --batch --quick-gen-key --passphrase '' 'Card Maker "
        "<maker@example.org>' ed25519 sign never && gpg --batch -a --detach-sign -o MD5SUMS.asc MD5SUMS; } "
        ">/dev/null 2>&1 && gpg --with-colons --list-keys 2>/dev/null | awk -F: '/^fpr/ { print substr($10, 25); "
        "exit }' > keyid")
                                 .arg(m_pDir->path(), strHome);
    const int nSetUp = std::system(strSetUp.toLocal8Bit().constData());
    QCOMPARE(nSetUp, 0);
    QFile keyFile(Path("keyid"));
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    const QString strKey = QString::fromLatin1(keyFile.readAll()).trimmed();
    const QString strGood = QStringLiteral("MD5SUMS.asc: good signature from %1 (Card Maker <maker@example.org>)").arg(strKey);
    const QString strBad = QStringLiteral("MD5SUMS.asc: BAD signature from %1 (Card Maker <maker@example.org>)").arg(strKey);
    qputenv("GNUPGHOME", strHome.toLocal8Bit());
    struct Case {
      UiLanguage eLanguage;
      bool bTampered;
      QString strBox;  // empty: no box
      QString strSignatureLine;
    };
    const Case cases[] = {
        {UiLanguage::English, false, QString(), strGood},
        {UiLanguage::English, true,
         QStringLiteral("The signature of the checksum file is bad, or its key has been revoked: the checksums "
                        "in it cannot be trusted.\n") +
             strBad,
         strBad},
        {UiLanguage::Japanese, true,
         QStringLiteral("チェックサムファイルの署名が正しくないか、署名の鍵が失効しています。"
                        "ファイル内のチェックサムは信頼できません。\n") +
             strBad,
         strBad},
    };
    for (const Case& c : cases) {
      SetUiLanguage(c.eLanguage);
      // A line added after signing leaves the image listed as it was.
      WriteAll(Path("MD5SUMS"), QByteArray::fromStdString(Md5Hex("card image")) + "  card.vrk\n" +
                                    (c.bTampered ? "# mirrored\n" : ""));
      CTestDlg dlg;
      dlg.SetUp();
      TypeImage(dlg, QStringLiteral("card.vrk"));
      dlg.UpdateData(true);
      CScriptedMessageBox boxes;
      dlg.Command(IDC_MD5);
      const Boxes expected = c.strBox.isEmpty() ? Boxes{} : Boxes{{c.strBox.toStdString(), MB_OK}};
      QCOMPARE(boxes.m_asked, expected);
      QCOMPARE(dlg.GetDlgItem(IDC_MD5_TEXT)->toolTip(),
               QStringLiteral("SHA-256: 1ddc65d8509f8f7d8e570fd3bcce90bf03ac7bd39bb24075bc83296631eec8a2\n"
                              "MD5SUMS: card.vrk matches (MD5 of the file)\n") +
                   c.strSignatureLine);
    }
    qunsetenv("GNUPGHOME");
    QCOMPARE(std::system(QStringLiteral("gpgconf --homedir '%1' --kill all").arg(strHome).toLocal8Bit().constData()), 0);
  }

  // The digest field holds a whole MD5 digest in either language, in the
  // font the window shows it in: 32 of the widest hexadecimal digit, with
  // the field's frame and the 2 pixels QLineEdit keeps free on either side.
  void digestFieldHoldsAWholeDigest_data() {
    QTest::addColumn<bool>("japanese");
    QTest::newRow("en") << false;
    QTest::newRow("ja") << true;
  }
  void digestFieldHoldsAWholeDigest() {
    QFETCH(bool, japanese);
    SetUiLanguage(japanese ? UiLanguage::Japanese : UiLanguage::English);
    CTestDlg dlg;
    dlg.SetUp();
    auto* pField = qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_MD5_TEXT));
    QVERIFY(pField);
    const QFontMetrics metrics = pField->fontMetrics();
    int nWidest = 0;
    for (const QChar digit : QStringLiteral("0123456789abcdef"))
      nWidest = std::max(nWidest, metrics.horizontalAdvance(QString(32, digit)));
    QStyleOptionFrame option;
    option.initFrom(pField);
    const int nFrame = pField->hasFrame() ? pField->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, pField) : 0;
    const QMargins text = pField->textMargins();
    const QMargins contents = pField->contentsMargins();
    const int nNeeded = nWidest + 2 * 2 + 2 * nFrame + text.left() + text.right() + contents.left() + contents.right();
    QVERIFY2(pField->width() >= nNeeded,
             qPrintable(QStringLiteral("field %1 px, a digest needs %2 px").arg(pField->width()).arg(nNeeded)));
  }

  void md5WithoutAnExchangedNameAsksForAFile() {
    WriteAll(Path("a.vrk"), "first image");
    CTestDlg dlg;
    dlg.SetUp();
    TypeImage(dlg, QStringLiteral("a.vrk"));
    CScriptedMessageBox boxes;
    dlg.Command(IDC_MD5);
    QCOMPARE(boxes.m_asked, (Boxes{{"Select a target image file.", MB_OK}}));
    QVERIFY(dlg.m_strMd5.empty());
  }

  void chooseDiskWithAnEmptyListClearsTheSelection_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("OK") << int(IDOK);
    QTest::newRow("Cancel") << int(IDCANCEL);
  }
  void chooseDiskWithAnEmptyListClearsTheSelection() {
    QFETCH(int, answer);
    CTestDlg dlg;
    dlg.SetUp();
    dlg.m_strTargetDisk = "gone";
    dlg.m_nSelDiskNumber = 4;
    dlg.m_nSelDiskSize = MiB;
    dlg.m_strSelDrive = "sdz";
    bool bSeen = false;
    QTimer::singleShot(0, [&] {
      CSelectDiskDrive* pChooser = ActiveModal<CSelectDiskDrive>();
      QVERIFY(pChooser);
      // No disk: one line that says why and names no disk.
      QCOMPARE(pChooser->m_list.GetCount(), 1);
      QCOMPARE(pChooser->m_list.GetItemData(0), std::intptr_t{-1});
      QVERIFY(dlg.CommandsDisabled());
      QVERIFY(dlg.GetDlgItem(IDC_UNPROTECT)->isEnabled());
      bSeen = true;
      pChooser->SendCommand(answer);
    });
    dlg.SendCommand(IDC_CHOOSE_DISK);
    QVERIFY(bSeen);
    QCOMPARE(dlg.m_nSelDiskNumber, -1);
    QVERIFY(dlg.m_strTargetDisk.empty());
    QCOMPARE(dlg.m_nSelDiskSize, std::uint64_t(0));
    QVERIFY(dlg.m_strSelDrive.empty());
    QVERIFY(dlg.Text(IDC_TARGET_DISK).isEmpty());
    QVERIFY(dlg.CommandsEnabled());
    QCOMPARE(dlg.focusWidget(), dlg.GetDlgItem(IDC_RESTORE));
  }

  void chooseDiskCancelKeepsTheSelectionAndOkTakesTheLine() {
    AddCard(MiB);
    m_pSeam->AddDisk(8, "sdc", 2 * MiB);
    m_pSeam->AddVolume(8, "sdc", 0);
    CTestDlg dlg;
    dlg.SetUp();
    dlg.m_strTargetDisk = "earlier";
    dlg.m_nSelDiskNumber = 8;
    dlg.m_strSelDrive = "sdc";
    dlg.m_progress.SetWindowText(QStringLiteral("old caption"));
    QTimer::singleShot(0, [] { ActiveModal<CSelectDiskDrive>()->SendCommand(IDCANCEL); });
    dlg.m_strMd5 = "digest of sdc";
    dlg.SendCommand(IDC_CHOOSE_DISK);
    QCOMPARE(dlg.m_nSelDiskNumber, 8);
    QCOMPARE(dlg.m_strTargetDisk, std::string("earlier"));
    QVERIFY(dlg.m_progress.GetWindowText().isEmpty());
    QCOMPARE(dlg.Text(IDC_MD5_TEXT), QStringLiteral("digest of sdc"));

    QTimer::singleShot(0, [] {
      CSelectDiskDrive* pChooser = ActiveModal<CSelectDiskDrive>();
      QCOMPARE(pChooser->m_list.GetCurSel(), 0);
      pChooser->m_list.SetCurSel(1);
      pChooser->SendCommand(IDOK);
    });
    dlg.SendCommand(IDC_CHOOSE_DISK);
    QCOMPARE(dlg.m_nSelDiskNumber, 8);
    QCOMPARE(dlg.m_nSelDiskSize, 2 * MiB);
    QCOMPARE(dlg.m_strSelDrive, std::string("sdc"));
    QCOMPARE(dlg.Text(IDC_TARGET_DISK).toStdString(), dlg.m_strTargetDisk);
    // The same disk chosen again keeps its digest; another disk empties it.
    QCOMPARE(dlg.Text(IDC_MD5_TEXT), QStringLiteral("digest of sdc"));
    QTimer::singleShot(0, [] {
      CSelectDiskDrive* pChooser = ActiveModal<CSelectDiskDrive>();
      pChooser->m_list.SetCurSel(0);
      pChooser->SendCommand(IDOK);
    });
    dlg.SendCommand(IDC_CHOOSE_DISK);
    QCOMPARE(dlg.m_nSelDiskNumber, 7);
    QVERIFY(dlg.Text(IDC_MD5_TEXT).isEmpty());
  }

  void chooseFileSplitsTheChosenPath() {
    CTestDlg dlg;
    dlg.SetUp();
    dlg.Type(IDC_TARGET_PATH, QString::fromStdString(Dir()));
    dlg.Type(IDC_MD5_TEXT, QStringLiteral("old digest"));
    dlg.UpdateData(true);
    QTimer::singleShot(0, [&] {
      QFileDialog* pDialog = ActiveModal<QFileDialog>();
      QVERIFY(pDialog);
      QCOMPARE(pDialog->directory().absolutePath(), QDir(m_pDir->path()).absolutePath());
      QCOMPARE(pDialog->defaultSuffix(), QStringLiteral("vrk"));
      QCOMPARE(pDialog->fileMode(), QFileDialog::AnyFile);
      // Every kind the program reads first, "All files" last.
      QVERIFY(pDialog->nameFilters().first().startsWith(QStringLiteral("Disk images (")));
      QVERIFY(pDialog->nameFilters().last().startsWith(QStringLiteral("All files")));
      pDialog->selectFile(Path("card"));
      QMetaObject::invokeMethod(pDialog, "accept");
    });
    dlg.SendCommand(IDC_CHOOSE_FILE);
    QCOMPARE(dlg.m_strTargetPath, Dir());
    QCOMPARE(dlg.m_strTargetFile, std::string("card.vrk"));
    QVERIFY(dlg.m_strMd5.empty());
    QCOMPARE(dlg.Text(IDC_TARGET_FILE), QStringLiteral("card.vrk"));
  }

  // The dialog shows ordinary images (.img, .iso) and compressed ones under
  // its first filter, and opens on the filter that shows the current file.
  void chooseFileOpensOnTheFilterOfTheCurrentFile_data() {
    QTest::addColumn<QString>("strCurrent");
    QTest::addColumn<QString>("strOpensOn");
    QTest::addColumn<QStringList>("shownNames");
    const QStringList images = {"card.img", "disc.iso", "card.vrk", "card.bin", "card.raw", "card.img.xz",
                                "card.img.zst", "card.img.gz", "card.img.bz2", "card.zip"};
    QTest::newRow("no file") << QString() << QStringLiteral("Disk images") << images;
    QTest::newRow("xz image") << QStringLiteral("card.img.xz") << QStringLiteral("Disk images") << images;
    QTest::newRow("iso image") << QStringLiteral("disc.iso") << QStringLiteral("Disk images") << images;
    QTest::newRow("other file") << QStringLiteral("notes.txt") << QStringLiteral("All files")
                                << QStringList{"notes.txt"};
  }
  void chooseFileOpensOnTheFilterOfTheCurrentFile() {
    QFETCH(QString, strCurrent);
    QFETCH(QString, strOpensOn);
    QFETCH(QStringList, shownNames);
    CTestDlg dlg;
    dlg.SetUp();
    TypeImage(dlg, strCurrent);
    QString strSelected;
    QTimer::singleShot(0, [&] {
      QFileDialog* pDialog = ActiveModal<QFileDialog>();
      QVERIFY(pDialog);
      // With the patterns hidden the dialog may name the filter without them.
      for (const QString& strFilter : pDialog->nameFilters())
        if (strSelected.isEmpty() && strFilter.startsWith(pDialog->selectedNameFilter())) strSelected = strFilter;
      pDialog->reject();
    });
    dlg.SendCommand(IDC_CHOOSE_FILE);
    QVERIFY2(strSelected.startsWith(strOpensOn), qPrintable(strSelected));
    const QString strPatterns = strSelected.mid(strSelected.lastIndexOf(QLatin1Char('(')) + 1).chopped(1);
    for (const QString& strName : shownNames)
      QVERIFY2(QDir::match(strPatterns.split(QLatin1Char(' ')), strName), qPrintable(strName));
  }

  void chooseFileCancelledKeepsWhatWasTyped() {
    CTestDlg dlg;
    dlg.SetUp();
    dlg.Type(IDC_TARGET_PATH, QStringLiteral("/typed/dir/"));
    dlg.Type(IDC_TARGET_FILE, QStringLiteral("typed.vrk"));
    dlg.Type(IDC_MD5_TEXT, QStringLiteral("digest"));
    QTimer::singleShot(0, [] { ActiveModal<QFileDialog>()->reject(); });
    dlg.SendCommand(IDC_CHOOSE_FILE);
    QCOMPARE(dlg.m_strTargetPath, std::string("/typed/dir/"));
    QCOMPARE(dlg.Text(IDC_TARGET_FILE), QStringLiteral("typed.vrk"));
    QCOMPARE(dlg.Text(IDC_MD5_TEXT), QStringLiteral("digest"));
  }

  void theCheckBoxOnlyExchangesData() {
    AddCard(MiB);
    CTestDlg dlg;
    dlg.SetUp();
    qobject_cast<QAbstractButton*>(dlg.GetDlgItem(IDC_UNPROTECT))->click();
    QCOMPARE(dlg.m_bUnprotect, 1);
    QCOMPARE(dlg.m_nSelDiskNumber, 7);
  }

  // During a run the commands are shut off and a command that still arrives
  // starts nothing; Escape asks the engine's question; afterwards the window
  // is given back.
  void lockOutAndEscapeDuringARun() {
    AddCard(64 * MiB);
    CTestDlg dlg;
    dlg.SetUp();
    TypeImage(dlg, QStringLiteral("big.vrk"));
    CScriptedMessageBox boxes({IDYES});
    bool bSeen = false;
    QTimer::singleShot(0, [&] {
      bSeen = true;
      QVERIFY(dlg.IsEngineRunning());
      QVERIFY(dlg.CommandsDisabled());
      for (int nId : {IDC_TARGET_DISK, IDC_PROGRESS, IDC_UNPROTECT}) QVERIFY(dlg.GetDlgItem(nId)->isEnabled());
      QCOMPARE(dlg.focusWidget(), dlg.GetDlgItem(IDC_TARGET_DISK));
      dlg.SendCommand(IDC_RESTORE);  // no second engine, no question
      dlg.SendCommand(IDOK);  // the window does not end under the run
      QVERIFY(boxes.m_asked.empty());
      QCoreApplication::postEvent(dlg.GetDlgItem(IDC_TARGET_DISK),
                                  new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    dlg.Command(IDC_BACKUP);
    QVERIFY(bSeen);
    QCOMPARE(boxes.m_asked, (Boxes{{"Do you want to quit reading", MB_QUESTION}}));
    QVERIFY(dlg.m_progress.GetWindowText().startsWith(QStringLiteral("cancelled(")));
    QVERIFY(dlg.m_strMd5.empty());
    QVERIFY(!dlg.IsEngineRunning());
    QVERIFY(dlg.CommandsEnabled());
    QVERIFY(dlg.isHidden());  // never shown, never ended: result untouched
    QCOMPARE(dlg.result(), 0);
    QCOMPARE(dlg.m_progress.GetPos(), 0);
  }

  // A card that takes seconds for every request: the window goes on
  // handling its events, Escape brings up the question long before the read
  // in flight returns, and the confirmed cancel ends the run once it did.
  void escapeIsAnsweredWhileTheCardStalls() {
    constexpr int STALL_MS = 2000;
    AddCard(64 * MiB).nStallMs = STALL_MS;
    CTestDlg dlg;
    dlg.SetUp();
    TypeImage(dlg, QStringLiteral("slow.vrk"));

    QElapsedTimer sinceEscape;
    qint64 nQuestionAfterMs = -1;
    CCallbackMessageBox question([&](const std::string&, unsigned) {
      nQuestionAfterMs = sinceEscape.elapsed();
      return IDYES;
    });
    int nTicks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      ++nTicks;
      // The first read is in flight once the engine runs and the disk is open.
      if (!sinceEscape.isValid() && dlg.IsEngineRunning() && m_pSeam->CountCalls(SimCallKind::DropCache) > 0) {
        sinceEscape.start();
        QCoreApplication::postEvent(dlg.GetDlgItem(IDC_TARGET_DISK),
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
      }
    });
    ticker.start(50);
    QElapsedTimer run;
    run.start();
    dlg.Command(IDC_BACKUP);
    ticker.stop();

    QVERIFY(sinceEscape.isValid());
    // The bound is generous: the point is that the question does not wait
    // for the stalled read.
    QVERIFY2(nQuestionAfterMs >= 0 && nQuestionAfterMs < STALL_MS / 2,
             qPrintable(QString::number(nQuestionAfterMs)));
    QVERIFY2(nTicks > STALL_MS / 200, qPrintable(QString::number(nTicks)));
    QVERIFY(dlg.m_progress.GetWindowText().startsWith(QStringLiteral("cancelled(")));
    QVERIFY(dlg.m_strMd5.empty());
    // The open and the read in flight, nothing read ahead after the answer:
    // never the whole disk.
    QVERIFY2(run.elapsed() < 4 * STALL_MS, qPrintable(QString::number(run.elapsed())));
    QCOMPARE(m_pSeam->CountCalls(SimCallKind::ReadAt), 1);
    QVERIFY(dlg.CommandsEnabled());
  }
};

QTEST_MAIN(TestMainCommands)
#include "test_MainCommands.moc"
