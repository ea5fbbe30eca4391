#include <QApplication>
#include <string>

#include "app/MessageBox.h"
#include "ui/GuiWaitHook.h"
#include "ui/QtMessageBox.h"
#include "ui/VodrakApp.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vodrak"));
  CQtMessageBoxService messageBoxes;
  SetMessageBoxService(&messageBoxes);
  CGuiWaitHook waitHook;
  // Qt has taken its own options out of argv; the first one left is the image.
  const QStringList arguments = QApplication::arguments();
  const std::string strArgument = arguments.size() > 1 ? arguments.at(1).toStdString() : std::string();
  CVodrakApp theApp;
  const int nResult = theApp.InitInstance(strArgument);
  SetMessageBoxService(nullptr);
  return nResult;
}
