#include "ui/QtMessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>

namespace {

// A Yes/No question has no Cancel: Escape and the window's close box leave
// it standing, as the original's boxes do, so a second Escape during a run
// cannot answer the cancel question No. An OK box closes with either.
class CQuestionBox : public QMessageBox {
public:
  using QMessageBox::QMessageBox;

protected:
  void keyPressEvent(QKeyEvent* pEvent) override {
    if (pEvent->matches(QKeySequence::Cancel)) return;
    QMessageBox::keyPressEvent(pEvent);
  }
  void closeEvent(QCloseEvent* pEvent) override { pEvent->ignore(); }
};

}  // namespace

int CQtMessageBoxService::Show(const std::string& strText, unsigned nStyle) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  if ((nStyle & 0xF0) == MB_ICONEXCLAMATION) icon = QMessageBox::Warning;
  if ((nStyle & 0xF0) == MB_ICONHAND) icon = QMessageBox::Critical;
  const bool bYesNo = (nStyle & 0x0F) == MB_YESNO;
  const QString text = QString::fromStdString(strText);
  if (!bYesNo) {
    QMessageBox box(icon, QStringLiteral("Vodrak"), text, QMessageBox::Ok, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    return IDOK;
  }
  CQuestionBox box(icon, QStringLiteral("Vodrak"), text, QMessageBox::Yes | QMessageBox::No,
                   QApplication::activeWindow());
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
}
