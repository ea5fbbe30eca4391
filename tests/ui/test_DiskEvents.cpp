// Disks that arrive and leave while the chooser or the main window is open:
// on the simulated back end with notices rung by the test, and on real loop
// devices with the kernel's own events (root only).
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/MessageBox.h"
#include "app/UiLanguage.h"
#include "tests/integration/LoopDevice.h"
#include "tests/support/SimDeviceSeam.h"
#include "ui/SelectDiskDrive.h"
#include "ui/VodrakDlg.h"

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr int kWaitMs = 10000;

class CTestDlg : public CVodrakDlg {
public:
  void SetUp() {
    QVERIFY(CreateFromTemplate());
    OnInitDialog();
  }
  QString Text(int nId) const { return qobject_cast<QLineEdit*>(GetDlgItem(nId))->text(); }
  void Type(int nId, const QString& str) { qobject_cast<QLineEdit*>(GetDlgItem(nId))->setText(str); }
};

template <typename Dialog>
Dialog* ActiveModal() {
  return dynamic_cast<Dialog*>(QApplication::activeModalWidget());
}

QStringList Lines(const CListBox& list) {
  QStringList lines;
  for (int i = 0; i < list.GetCount(); ++i) lines << list.item(i)->text();
  return lines;
}

QString SelectedLine(const CListBox& list) {
  const int nLine = list.GetCurSel();
  return nLine < 0 ? QString() : list.item(nLine)->text();
}

int LineStartingWith(const CListBox& list, const QString& strStart) {
  for (int i = 0; i < list.GetCount(); ++i)
    if (list.item(i)->text().startsWith(strStart)) return i;
  return -1;
}

DiskDetails Reader() {
  DiskDetails details;
  details.strVendor = "Generic";
  details.strModel = "SD/MMC";
  details.strBus = "usb";
  details.volumes = {{"sdd1", "boot", "vfat"}, {"sdd2", "rootfs", "ext4"}};
  return details;
}

}  // namespace

class TestDiskEvents : public QObject {
  Q_OBJECT

  std::unique_ptr<SimDeviceSeam> m_pSeam;

  void AddRemovable(int nDisk, const char* pszName, std::uint64_t nBytes) {
    m_pSeam->AddDisk(nDisk, pszName, nBytes);
    m_pSeam->AddVolume(nDisk, pszName, 0);
  }

private slots:
  void init() {
    SetUiLanguage(UiLanguage::English);
    m_pSeam = std::make_unique<SimDeviceSeam>();
    SetDeviceSeam(m_pSeam.get());
  }
  void cleanup() {
    SetDeviceSeam(nullptr);
    m_pSeam.reset();
  }

  void chooserFollowsDisksAndKeepsTheSelection() {
    AddRemovable(7, "sdb", MiB);
    AddRemovable(8, "sdc", 2 * MiB);
    CSelectDiskDrive chooser(0);
    bool bChecked = false;
    QTimer::singleShot(0, &chooser, [&] {
      chooser.m_list.SetCurSel(1);
      // A disk arrives above the chosen line: the choice stays on sdc.
      m_pSeam->AddDisk(5, "sda", 4 * MiB).details = Reader();
      m_pSeam->AddVolume(5, "sda", 0);
      m_pSeam->NotifyDisksChanged();
      QTRY_COMPARE_WITH_TIMEOUT(chooser.m_list.GetCount(), 3, kWaitMs);
      QVERIFY(SelectedLine(chooser.m_list).startsWith(QStringLiteral("sdc:(8,0)")));
      QCOMPARE(chooser.m_list.item(0)->toolTip(),
               QStringLiteral("Generic SD/MMC, usb, volumes boot (vfat), rootfs (ext4)"));
      // A disk that is not chosen leaves: the choice stays.
      m_pSeam->Disk(7).bVanished = true;
      m_pSeam->NotifyDisksChanged();
      QTRY_COMPARE_WITH_TIMEOUT(chooser.m_list.GetCount(), 2, kWaitMs);
      QVERIFY(SelectedLine(chooser.m_list).startsWith(QStringLiteral("sdc:(8,0)")));
      // The chosen disk leaves: nothing is chosen, and OK waits for a choice.
      m_pSeam->Disk(8).bVanished = true;
      m_pSeam->NotifyDisksChanged();
      QTRY_COMPARE_WITH_TIMEOUT(chooser.m_list.GetCount(), 1, kWaitMs);
      QCOMPARE(chooser.m_list.GetCurSel(), -1);
      chooser.SendCommand(IDOK);
      QVERIFY(chooser.isVisible());
      chooser.m_list.SetCurSel(0);
      bChecked = true;
      chooser.SendCommand(IDOK);
    });
    QTimer::singleShot(3 * kWaitMs, &chooser, [&] { chooser.EndDialog(-2); });
    QCOMPARE(chooser.DoModal(), IDOK);
    QVERIFY(bChecked);
    QCOMPARE(chooser.m_arrDisks.at(static_cast<std::size_t>(chooser.m_nSelected)).m_nDiskNumber, 5);
  }

  // With no disk to offer, the chooser says why on a line that cannot be
  // chosen; OK then clears the selection. A disk that arrives is offered and
  // chosen, as on opening.
  void emptyChooserSaysWhy() {
    CSelectDiskDrive chooser(0);
    bool bChecked = false;
    QTimer::singleShot(0, &chooser, [&] {
      QCOMPARE(chooser.m_list.GetCount(), 1);
      QCOMPARE(chooser.m_list.item(0)->text(),
               QStringLiteral("No removable disk is present. Tick \"Protection is removed on consent.\" to list "
                              "fixed disks too."));
      QCOMPARE(chooser.m_list.GetCurSel(), -1);
      chooser.m_list.SetCurSel(0);
      QVERIFY(!chooser.m_list.item(0)->isSelected());
      AddRemovable(7, "sdb", MiB);
      m_pSeam->NotifyDisksChanged();
      QTRY_VERIFY_WITH_TIMEOUT(chooser.m_list.item(0)->text().startsWith(QStringLiteral("sdb:(7,0)")), kWaitMs);
      QCOMPARE(chooser.m_list.GetCount(), 1);
      QCOMPARE(chooser.m_list.GetCurSel(), 0);
      m_pSeam->Disk(7).bVanished = true;
      m_pSeam->NotifyDisksChanged();
      QTRY_COMPARE_WITH_TIMEOUT(chooser.m_list.GetItemData(0), std::intptr_t{-1}, kWaitMs);
      bChecked = true;
      chooser.SendCommand(IDOK);
    });
    QTimer::singleShot(3 * kWaitMs, &chooser, [&] { chooser.EndDialog(-2); });
    QCOMPARE(chooser.DoModal(), IDOK);
    QVERIFY(bChecked);
    QCOMPARE(chooser.m_nSelected, -1);
  }

  // The chosen disk leaves: the field is emptied, nothing else that was
  // typed is touched, and a disk that was there all along is not taken in
  // its place; a removable disk that arrives then is, a fixed one is not.
  void mainWindowLetsGoOfALeavingDiskAndTakesANewRemovableOne() {
    AddRemovable(7, "sdb", MiB);
    AddRemovable(8, "sdc", 2 * MiB);
    CTestDlg dlg;
    dlg.SetUp();
    QCOMPARE(dlg.m_nSelDiskNumber, 7);
    dlg.Type(1003, QStringLiteral("typed/"));

    m_pSeam->Disk(7).bVanished = true;
    m_pSeam->NotifyDisksChanged();
    QTRY_VERIFY_WITH_TIMEOUT(dlg.Text(1001).isEmpty(), kWaitMs);
    QCOMPARE(dlg.m_nSelDiskNumber, -1);
    QVERIFY(dlg.m_strSelDrive.empty());
    QCOMPARE(dlg.Text(1003), QStringLiteral("typed/"));
    QCOMPARE(dlg.GetDlgItem(1001)->toolTip(), QStringLiteral("The target disk"));

    m_pSeam->AddDisk(3, "sda", 64 * MiB, 512, false);
    m_pSeam->AddVolume(3, "sda1", 1);
    m_pSeam->NotifyDisksChanged();
    QTest::qWait(500);
    QCOMPARE(dlg.m_nSelDiskNumber, -1);

    m_pSeam->AddDisk(9, "sdd", 4 * MiB).details = Reader();
    m_pSeam->AddVolume(9, "sdd1", 1);
    m_pSeam->NotifyDisksChanged();
    QTRY_COMPARE_WITH_TIMEOUT(dlg.m_nSelDiskNumber, 9, kWaitMs);
    QVERIFY(dlg.Text(1001).startsWith(QStringLiteral("sdd1:(9,1)")));
    QCOMPARE(dlg.GetDlgItem(1001)->toolTip(),
             QStringLiteral("The target disk\nGeneric SD/MMC, usb, volumes boot (vfat), rootfs (ext4)"));
  }

  // A Restore replaced the chosen disk's volumes: the field and its tooltip
  // show the disk as it is now, not the volumes it had.
  void chosenDiskWithNewVolumesIsShownAsItIsNow() {
    m_pSeam->AddDisk(7, "sdb", 4 * MiB);
    m_pSeam->AddVolume(7, "sdb1", 1);
    CTestDlg dlg;
    dlg.SetUp();
    QCOMPARE(dlg.m_strSelDrive, std::string("sdb1"));
    QCOMPARE(dlg.GetDlgItem(1001)->toolTip(), QStringLiteral("The target disk"));

    m_pSeam->Disk(7).volumes.clear();
    m_pSeam->AddVolume(7, "sdb2", 2);
    m_pSeam->Disk(7).details = Reader();
    m_pSeam->NotifyDisksChanged();
    QTRY_COMPARE_WITH_TIMEOUT(dlg.m_strSelDrive, std::string("sdb2"), kWaitMs);
    QCOMPARE(dlg.m_nSelDiskNumber, 7);
    QVERIFY(dlg.Text(1001).startsWith(QStringLiteral("sdb2:(7,2)")));
    QCOMPARE(dlg.GetDlgItem(1001)->toolTip(),
             QStringLiteral("The target disk\nGeneric SD/MMC, usb, volumes boot (vfat), rootfs (ext4)"));
  }

  // The chooser's answer replaces the selection; notices that came while it
  // was open are looked at once it is closed.
  void mainWindowWaitsForTheChooser() {
    AddRemovable(7, "sdb", MiB);
    CTestDlg dlg;
    dlg.SetUp();
    QTimer::singleShot(0, [&] {
      m_pSeam->Disk(7).bVanished = true;
      m_pSeam->NotifyDisksChanged();
      QTest::qWait(500);
      QCOMPARE(dlg.m_nSelDiskNumber, 7);
      ActiveModal<CSelectDiskDrive>()->SendCommand(IDCANCEL);
    });
    dlg.SendCommand(1000);
    QCOMPARE(dlg.m_nSelDiskNumber, -1);
    QVERIFY(dlg.Text(1001).isEmpty());
  }

  // Real loop devices, attached and detached while the chooser is open; the
  // kernel's own events are all there is without a udev daemon.
  void chooserFollowsLoopDevices() {
    if (!IsRoot()) QSKIP("skipped: needs root to set up loop devices (losetup)");
    SetDeviceSeam(nullptr);
    LoopDevice chosen(LoopOptions().Bytes(8 * MiB));
    LoopDevice arriving(LoopOptions().Bytes(16 * MiB));
    QVERIFY2(chosen.Ok() && arriving.Ok(), (chosen.Error() + arriving.Error()).c_str());
    QVERIFY(arriving.MakeExt4());
    QCOMPARE(RunCommand("e2label " + arriving.Path() + " ARRIVING"), 0);
    arriving.Detach();

    CSelectDiskDrive chooser(1);
    bool bChecked = false;
    QTimer::singleShot(0, &chooser, [&] {
      const QString strChosen = QString::fromStdString(chosen.Name() + ":(");
      const int nChosen = LineStartingWith(chooser.m_list, strChosen);
      QVERIFY2(nChosen >= 0, qPrintable(Lines(chooser.m_list).join('\n')));
      chooser.m_list.SetCurSel(nChosen);

      QVERIFY(arriving.Attach());
      const QString strArriving = QString::fromStdString(arriving.Name() + ":(" + std::to_string(arriving.DiskSeq()) + ",0)");
      QTRY_VERIFY_WITH_TIMEOUT(LineStartingWith(chooser.m_list, strArriving) >= 0, kWaitMs);
      QVERIFY(SelectedLine(chooser.m_list).startsWith(strChosen));
      const QString strTip = chooser.m_list.item(LineStartingWith(chooser.m_list, strArriving))->toolTip();
      QVERIFY2(strTip.contains(QStringLiteral("volumes ARRIVING (ext4)")), qPrintable(strTip));

      arriving.Detach();
      QTRY_VERIFY_WITH_TIMEOUT(LineStartingWith(chooser.m_list, strArriving) < 0, kWaitMs);
      QVERIFY(SelectedLine(chooser.m_list).startsWith(strChosen));
      bChecked = true;
      chooser.SendCommand(IDCANCEL);
    });
    QTimer::singleShot(3 * kWaitMs, &chooser, [&] { chooser.EndDialog(-2); });
    QCOMPARE(chooser.DoModal(), IDCANCEL);
    QVERIFY(bChecked);
  }
};

QTEST_MAIN(TestDiskEvents)
#include "test_DiskEvents.moc"
