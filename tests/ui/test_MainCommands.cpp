// The main window's set-up and commands on the simulated disk back end, with
// every message box answered from a script.
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/UiLanguage.h"
#include "tests/support/SimDeviceSeam.h"
#include "tests/unit/RecordingHost.h"
#include "ui/SelectDiskDrive.h"
#include "ui/VodrakDlg.h"

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr unsigned MB_QUESTION = MB_YESNO | MB_ICONEXCLAMATION;
const int g_commandControls[] = {2, 1, 1000, 1004, 1010, 1005, 1006, 1022, 1003, 1002, 1008};

class CTestDlg : public CVodrakDlg {
public:
  using CVodrakDlg::OnInitDialog;

  // Created and set up as the modal run would, without running it.
  void SetUp() {
    QVERIFY(CreateFromTemplate());
    OnInitDialog();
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
      QCOMPARE(dlg.Text(1001).toStdString(), dlg.m_strTargetDisk);
      QCOMPARE(dlg.m_progress.GetWindowText(), QString());
      QCOMPARE(dlg.focusWidget(), dlg.GetDlgItem(1005));
      QCOMPARE(dlg.GetDlgItem(1004)->toolTip(), QStringLiteral("Select and register a target disk"));
      QCOMPARE(dlg.GetDlgItem(IDOK)->toolTip(), QStringLiteral("quit"));
      QCOMPARE(dlg.GetDlgItem(1007)->toolTip(), QStringLiteral("Vodrak progress"));
      for (int nId : {1010, 1008, 1024}) QVERIFY(dlg.GetDlgItem(nId)->toolTip().isEmpty());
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
    QVERIFY(dlg.Text(1001).isEmpty());
  }

  void commandsRefuseWithoutADisk_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("Backup") << 1005;
    QTest::newRow("Restore") << 1006;
    QTest::newRow("Verify") << 1022;
  }
  void commandsRefuseWithoutADisk() {
    QFETCH(int, command);
    WriteAll(Path("card.vrk"), QByteArray(512, 'x'));
    CTestDlg dlg;
    dlg.SetUp();
    dlg.Type(1003, QString::fromStdString(Dir()));
    dlg.Type(1002, QStringLiteral("card.vrk"));
    CScriptedMessageBox boxes({IDYES, IDYES, IDYES});
    dlg.SendCommand(command);
    QCOMPARE(boxes.m_asked, (Boxes{{"select a disk", MB_OK}}));
    QCOMPARE(ReadAll(Path("card.vrk")), QByteArray(512, 'x'));
  }

  void backupOverwriteAnsweredNoLeavesTheFile() {
    AddCard(MiB);
    WriteAll(Path("card.vrk"), "keep");
    CTestDlg dlg;
    dlg.SetUp();
    dlg.Type(1003, QString::fromStdString(Dir()));
    dlg.Type(1002, QStringLiteral("card.vrk"));
    dlg.Type(1008, QStringLiteral("typed"));
    CScriptedMessageBox boxes({IDNO});
    dlg.SendCommand(1005);
    QCOMPARE(boxes.m_asked,
             (Boxes{{"The image file already exists.\nDo you want to replace the existing file?", MB_QUESTION}}));
    QCOMPARE(ReadAll(Path("card.vrk")), QByteArray("keep"));
    QCOMPARE(dlg.m_strMd5, std::string("typed"));
    QVERIFY(dlg.CommandsEnabled());
  }

  void backupWithBothFieldsEmptyAsksForAFile() {
    AddCard(MiB);
    CTestDlg dlg;
    dlg.SetUp();
    CScriptedMessageBox boxes;
    dlg.SendCommand(1005);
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
    dlg.Type(1003, Path("keep"));
    CScriptedMessageBox boxes({IDYES});
    dlg.SendCommand(1005);
    QVERIFY(boxes.m_asked.size() >= 2);
    QCOMPARE(boxes.m_asked[0].first,
             std::string("The image file already exists.\nDo you want to replace the existing file?"));
    QCOMPARE(ReadAll(Path("keep/inside.vrk")), QByteArray("inside"));
    QVERIFY(dlg.m_strMd5.empty());
    QVERIFY(dlg.CommandsEnabled());
    QCOMPARE(dlg.m_progress.GetPos(), 0);
  }

  void backupToANewFileCopiesTheDisk() {
    AddCard(MiB);
    CTestDlg dlg;
    dlg.SetUp();
    dlg.Type(1003, m_pDir->path());  // no trailing separator: one is added
    dlg.Type(1002, QStringLiteral("new.vrk"));
    CScriptedMessageBox boxes;
    dlg.SendCommand(1005);
    QVERIFY(boxes.m_asked.empty());
    const QByteArray image = ReadAll(Path("new.vrk"));
    const std::vector<std::uint8_t> disk = m_pSeam->Contents(7, 0, MiB);
    QCOMPARE(image, QByteArray(reinterpret_cast<const char*>(disk.data()), static_cast<int>(disk.size())));
    QCOMPARE(dlg.m_strMd5, Md5Hex(image));
    QCOMPARE(dlg.Text(1008).toStdString(), dlg.m_strMd5);
    QCOMPARE(dlg.m_progress.GetPos(), 0);
    QVERIFY(dlg.m_progress.GetWindowText().startsWith(QStringLiteral("Reading has completed.")));
    QVERIFY(dlg.CommandsEnabled());
    QCOMPARE(dlg.focusWidget(), dlg.GetDlgItem(1005));
  }

  // A Backup that never starts leaves no "completed" of the run before it on
  // the bar, whatever stopped it: a missing folder, an image held elsewhere.
  void runThatNeverStartsShowsNoEarlierOutcome() {
    AddCard(MiB);
    CTestDlg dlg;
    dlg.SetUp();
    dlg.Type(1003, m_pDir->path());
    dlg.Type(1002, QStringLiteral("first.vrk"));
    {
      CScriptedMessageBox boxes;
      dlg.SendCommand(1005);
    }
    QVERIFY(dlg.m_progress.GetWindowText().startsWith(QStringLiteral("Reading has completed.")));
    dlg.Type(1003, Path("missing"));
    {
      CScriptedMessageBox boxes;
      dlg.SendCommand(1005);
      QCOMPARE(boxes.m_asked.size(), std::size_t{1});  // why the image could not be created
    }
    QCOMPARE(dlg.m_progress.GetWindowText(), QString());
    QVERIFY(dlg.m_strMd5.empty());
  }

  void restoreFillNameWithAnEmptyPathFillsTheDisk() {
    AddCard(MiB);
    CTestDlg dlg;
    dlg.SetUp();
    dlg.Type(1002, QStringLiteral("ff"));
    CScriptedMessageBox boxes({IDYES});
    dlg.SendCommand(1006);
    QCOMPARE(boxes.m_asked, (Boxes{{"Writes a image file to the disk you selected. Do you agree with that?", MB_QUESTION}}));
    QCOMPARE(m_pSeam->Contents(7, 0, MiB), std::vector<std::uint8_t>(MiB, 0xFF));
    QVERIFY(dlg.m_strMd5.empty());
    QCOMPARE(dlg.focusWidget(), dlg.GetDlgItem(1006));
  }

  void fillNameWithAPathIsAFileName() {
    AddCard(MiB);
    const std::vector<std::uint8_t> before = m_pSeam->Contents(7, 0, 4096);
    CTestDlg dlg;
    dlg.SetUp();
    dlg.Type(1003, QString::fromStdString(Dir()));
    dlg.Type(1002, QStringLiteral("FF"));
    CScriptedMessageBox boxes({IDYES, IDYES});
    dlg.SendCommand(1006);
    QCOMPARE(boxes.m_asked, (Boxes{{"Select a target image file.", MB_OK}}));
    QCOMPARE(m_pSeam->Contents(7, 0, 4096), before);
  }

  void sizeQuestions_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("imageBytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<unsigned>("style");
    QTest::newRow("Restore, larger image")
        << 1006 << int(2 * MiB)
        << "The size of the image file exceeds the size of the selected disk.\nDo you agree with that.\n"
           "disk  1.0MByte ← file  2.0MByte"
        << MB_QUESTION;
    QTest::newRow("Restore, smaller image")
        << 1006 << int(MiB / 2)
        << "The size of the image file you selected is smaller than the size of the disk you selected.\n"
           "Do you agree with that.\ndisk  1.0MByte ← file  0.5MByte"
        << MB_QUESTION;
    QTest::newRow("Verify, smaller image")
        << 1022 << int(MiB / 2)
        << "The size of the image file you selected is smaller than the size of the disk you selected.\n"
           "Do you agree with that.\ndisk  1.0MByte :: file  0.5MByte"
        << MB_QUESTION;
    QTest::newRow("Verify refuses a larger image")
        << 1022 << int(2 * MiB)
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
    dlg.Type(1003, QString::fromStdString(Dir()));
    dlg.Type(1002, QStringLiteral("card.vrk"));
    CScriptedMessageBox boxes({IDNO});
    dlg.SendCommand(command);
    QCOMPARE(boxes.m_asked, (Boxes{{text.toStdString(), style}}));
    QCOMPARE(m_pSeam->Contents(7, 0, 4096), before);
    QVERIFY(dlg.CommandsEnabled());
  }

  void restoreOfAnEqualImageAsksOnlyToStart() {
    AddCard(MiB);
    const QByteArray image(int(MiB), '\x3c');
    WriteAll(Path("card.vrk"), image);
    CTestDlg dlg;
    dlg.SetUp();
    dlg.Type(1003, QString::fromStdString(Dir()));
    dlg.Type(1002, QStringLiteral("card.vrk"));
    CScriptedMessageBox boxes({IDYES});
    dlg.SendCommand(1006);
    QCOMPARE(boxes.m_asked.size(), std::size_t(1));
    QCOMPARE(boxes.m_asked[0].first, std::string("Writes a image file to the disk you selected. Do you agree with that?"));
    QCOMPARE(m_pSeam->Contents(7, 0, MiB), std::vector<std::uint8_t>(MiB, 0x3c));
    QCOMPARE(dlg.m_strMd5, Md5Hex(image));
    QCOMPARE(dlg.m_progress.GetPos(), 0);
  }

  void md5UsesTheLastExchangedPath() {
    WriteAll(Path("a.vrk"), "first image");
    WriteAll(Path("b.vrk"), "second image");
    CTestDlg dlg;
    dlg.SetUp();
    dlg.Type(1003, QString::fromStdString(Dir()));
    dlg.Type(1002, QStringLiteral("a.vrk"));
    dlg.UpdateData(true);
    dlg.Type(1002, QStringLiteral("b.vrk"));
    CScriptedMessageBox boxes;
    dlg.SendCommand(1010);
    QVERIFY(boxes.m_asked.empty());
    QCOMPARE(dlg.m_strMd5, Md5Hex("first image"));
    QCOMPARE(dlg.Text(1002), QStringLiteral("a.vrk"));
    QCOMPARE(dlg.Text(1008).toStdString(), Md5Hex("first image"));
    QCOMPARE(dlg.m_progress.GetPos(), 0);
    QVERIFY(dlg.CommandsEnabled());
  }

  void md5WithoutAnExchangedNameAsksForAFile() {
    WriteAll(Path("a.vrk"), "first image");
    CTestDlg dlg;
    dlg.SetUp();
    dlg.Type(1003, QString::fromStdString(Dir()));
    dlg.Type(1002, QStringLiteral("a.vrk"));
    CScriptedMessageBox boxes;
    dlg.SendCommand(1010);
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
      QCOMPARE(pChooser->m_list.GetCount(), 0);
      QVERIFY(dlg.CommandsDisabled());
      QVERIFY(dlg.GetDlgItem(1024)->isEnabled());
      bSeen = true;
      pChooser->SendCommand(answer);
    });
    dlg.SendCommand(1000);
    QVERIFY(bSeen);
    QCOMPARE(dlg.m_nSelDiskNumber, -1);
    QVERIFY(dlg.m_strTargetDisk.empty());
    QCOMPARE(dlg.m_nSelDiskSize, std::uint64_t(0));
    QVERIFY(dlg.m_strSelDrive.empty());
    QVERIFY(dlg.Text(1001).isEmpty());
    QVERIFY(dlg.CommandsEnabled());
    QCOMPARE(dlg.focusWidget(), dlg.GetDlgItem(1006));
  }

  void chooseDiskCancelKeepsTheSelectionAndOkTakesTheLine() {
    AddCard(MiB);
    m_pSeam->AddDisk(8, "sdc", 2 * MiB);
    m_pSeam->AddVolume(8, "sdc", 0);
    CTestDlg dlg;
    dlg.SetUp();
    dlg.m_strTargetDisk = "earlier";
    dlg.m_nSelDiskNumber = 8;
    dlg.m_progress.SetWindowText(QStringLiteral("old caption"));
    QTimer::singleShot(0, [] { ActiveModal<CSelectDiskDrive>()->SendCommand(IDCANCEL); });
    dlg.SendCommand(1000);
    QCOMPARE(dlg.m_nSelDiskNumber, 8);
    QCOMPARE(dlg.m_strTargetDisk, std::string("earlier"));
    QVERIFY(dlg.m_progress.GetWindowText().isEmpty());

    QTimer::singleShot(0, [] {
      CSelectDiskDrive* pChooser = ActiveModal<CSelectDiskDrive>();
      QCOMPARE(pChooser->m_list.GetCurSel(), 0);
      pChooser->m_list.SetCurSel(1);
      pChooser->SendCommand(IDOK);
    });
    dlg.SendCommand(1000);
    QCOMPARE(dlg.m_nSelDiskNumber, 8);
    QCOMPARE(dlg.m_nSelDiskSize, 2 * MiB);
    QCOMPARE(dlg.m_strSelDrive, std::string("sdc"));
    QCOMPARE(dlg.Text(1001).toStdString(), dlg.m_strTargetDisk);
  }

  void chooseFileSplitsTheChosenPath() {
    CTestDlg dlg;
    dlg.SetUp();
    dlg.Type(1003, QString::fromStdString(Dir()));
    dlg.Type(1008, QStringLiteral("old digest"));
    dlg.UpdateData(true);
    QTimer::singleShot(0, [&] {
      QFileDialog* pDialog = ActiveModal<QFileDialog>();
      QVERIFY(pDialog);
      QCOMPARE(pDialog->directory().absolutePath(), QDir(m_pDir->path()).absolutePath());
      QCOMPARE(pDialog->defaultSuffix(), QStringLiteral("vrk"));
      QCOMPARE(pDialog->fileMode(), QFileDialog::AnyFile);
      QCOMPARE(pDialog->nameFilters().size(), 2);
      pDialog->selectFile(Path("card"));
      QMetaObject::invokeMethod(pDialog, "accept");
    });
    dlg.SendCommand(1004);
    QCOMPARE(dlg.m_strTargetPath, Dir());
    QCOMPARE(dlg.m_strTargetFile, std::string("card.vrk"));
    QVERIFY(dlg.m_strMd5.empty());
    QCOMPARE(dlg.Text(1002), QStringLiteral("card.vrk"));
  }

  void chooseFileCancelledKeepsWhatWasTyped() {
    CTestDlg dlg;
    dlg.SetUp();
    dlg.Type(1003, QStringLiteral("/typed/dir/"));
    dlg.Type(1002, QStringLiteral("typed.vrk"));
    dlg.Type(1008, QStringLiteral("digest"));
    QTimer::singleShot(0, [] { ActiveModal<QFileDialog>()->reject(); });
    dlg.SendCommand(1004);
    QCOMPARE(dlg.m_strTargetPath, std::string("/typed/dir/"));
    QCOMPARE(dlg.Text(1002), QStringLiteral("typed.vrk"));
    QCOMPARE(dlg.Text(1008), QStringLiteral("digest"));
  }

  void theCheckBoxOnlyExchangesData() {
    AddCard(MiB);
    CTestDlg dlg;
    dlg.SetUp();
    qobject_cast<QAbstractButton*>(dlg.GetDlgItem(1024))->click();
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
    dlg.Type(1003, QString::fromStdString(Dir()));
    dlg.Type(1002, QStringLiteral("big.vrk"));
    CScriptedMessageBox boxes({IDYES});
    bool bSeen = false;
    QTimer::singleShot(0, [&] {
      bSeen = true;
      QVERIFY(dlg.IsEngineRunning());
      QVERIFY(dlg.CommandsDisabled());
      for (int nId : {1001, 1007, 1024}) QVERIFY(dlg.GetDlgItem(nId)->isEnabled());
      QCOMPARE(dlg.focusWidget(), dlg.GetDlgItem(1001));
      dlg.SendCommand(1006);  // no second engine, no question
      dlg.SendCommand(IDOK);  // the window does not end under the run
      QVERIFY(boxes.m_asked.empty());
      QCoreApplication::postEvent(dlg.GetDlgItem(1001),
                                  new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    dlg.SendCommand(1005);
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
};

QTEST_MAIN(TestMainCommands)
#include "test_MainCommands.moc"
