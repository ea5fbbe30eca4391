#include "ui/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>

int CQtMessageBoxService::Show(const std::string& strText, unsigned nStyle) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  if ((nStyle & 0xF0) == MB_ICONEXCLAMATION) icon = QMessageBox::Warning;
  if ((nStyle & 0xF0) == MB_ICONHAND) icon = QMessageBox::Critical;
  const bool bYesNo = (nStyle & 0x0F) == MB_YESNO;
  QMessageBox box(icon, QStringLiteral("Vodrak"), QString::fromStdString(strText),
                  bYesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(bYesNo ? QMessageBox::Yes : QMessageBox::Ok);
  if (bYesNo) box.setEscapeButton(QMessageBox::No);
  const int nAnswer = box.exec();
  if (!bYesNo) return IDOK;
  return nAnswer == QMessageBox::Yes ? IDYES : IDNO;
}
