// The program's message boxes and Qt's own texts: a Yes/No question ignores
// Escape and the close box, an OK box closes with Escape or Enter, and Qt's
// buttons and file dialog speak the interface language.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/MessageBox.h"
#include "app/UiLanguage.h"
#include "ui/QtMessageBox.h"
#include "ui/QtTranslations.h"

namespace {

// Runs fn on the modal box once it is up.
void OnBox(std::function<void(QMessageBox&)> fn) {
  QTimer::singleShot(0, [fn] {
    auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(pBox);
    fn(*pBox);
  });
}

// Ends a box that a failed check left open, so a failure cannot hang.
void Watchdog() {
  QTimer::singleShot(5000, [] {
    if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) pBox->done(-2);
  });
}

QString ButtonText(QMessageBox& box, QMessageBox::StandardButton button) {
  return box.button(button) ? box.button(button)->text() : QString();
}

}  // namespace

class TestQtBoxes : public QObject {
  Q_OBJECT

  CQtMessageBoxService m_boxes;

private slots:
  void cleanup() {
    InstallQtTranslations(UiLanguage::English);
    SetUiLanguage(UiLanguage::English);
  }

  void yesNoIgnoresEscapeAndTheCloseBox() {
    OnBox([](QMessageBox& box) {
      QTest::keyClick(&box, Qt::Key_Escape);
      QTest::keyClick(box.focusWidget() ? box.focusWidget() : &box, Qt::Key_Escape);
      box.close();
      QVERIFY(box.isVisible());
      QTest::keyClick(&box, Qt::Key_Return);  // Yes is the default button
    });
    Watchdog();
    QCOMPARE(m_boxes.Show("Cancel?", MB_YESNO | MB_ICONEXCLAMATION), IDYES);
  }

  void yesNoAnswersNoWithItsButton() {
    OnBox([](QMessageBox& box) { box.button(QMessageBox::No)->click(); });
    Watchdog();
    QCOMPARE(m_boxes.Show("Cancel?", MB_YESNO | MB_ICONEXCLAMATION), IDNO);
  }

  void okBoxClosesWithEscapeOrEnter_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("Enter") << int(Qt::Key_Return);
  }
  void okBoxClosesWithEscapeOrEnter() {
    QFETCH(int, key);
    bool bClosedByKey = false;
    OnBox([key, &bClosedByKey](QMessageBox& box) {
      QTest::keyClick(&box, Qt::Key(key));
      bClosedByKey = !box.isVisible();
    });
    Watchdog();
    QCOMPARE(m_boxes.Show("Done", MB_OK), IDOK);
    QVERIFY(bClosedByKey);
  }

  void buttonsFollowTheInterfaceLanguage() {
    if (!InstallQtTranslations(UiLanguage::Japanese))
      QSKIP("Qt's Japanese translation (qt6-translations-l10n) is not installed");
    QString yes, no;
    OnBox([&](QMessageBox& box) {
      yes = ButtonText(box, QMessageBox::Yes);
      no = ButtonText(box, QMessageBox::No);
      box.button(QMessageBox::Yes)->click();
    });
    Watchdog();
    m_boxes.Show("?", MB_YESNO | MB_ICONEXCLAMATION);
    QVERIFY2(yes.contains(QStringLiteral("はい")), qPrintable(yes));
    QVERIFY2(no.contains(QStringLiteral("いいえ")), qPrintable(no));

    // A settings file forcing English gets English buttons back.
    InstallQtTranslations(UiLanguage::English);
    OnBox([&](QMessageBox& box) {
      yes = ButtonText(box, QMessageBox::Yes);
      box.button(QMessageBox::Yes)->click();
    });
    Watchdog();
    m_boxes.Show("?", MB_YESNO | MB_ICONEXCLAMATION);
    QCOMPARE(yes, QStringLiteral("&Yes"));
  }

  void fileDialogFollowsTheInterfaceLanguage() {
    if (!InstallQtTranslations(UiLanguage::Japanese))
      QSKIP("Qt's Japanese translation (qt6-translations-l10n) is not installed");
    QFileDialog dialog(nullptr);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* pButtons = dialog.findChild<QDialogButtonBox*>();
    QVERIFY(pButtons);
    const QString cancel = pButtons->button(QDialogButtonBox::Cancel)->text();
    QVERIFY2(cancel.contains(QStringLiteral("キャンセル")), qPrintable(cancel));
  }
};

QTEST_MAIN(TestQtBoxes)
#include "test_QtBoxes.moc"
