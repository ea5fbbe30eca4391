#include <QApplication>
#include <string>

#include "app/MessageBox.h"
#include "device/linux/LinuxDeviceSeam.h"
#include "ui/QtMessageBox.h"
#include "ui/VodrakApp.h"

int main(int argc, char** argv) {
  InstallLinuxDeviceSeam();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vodrak"));
  CQtMessageBoxService messageBoxes;
  SetMessageBoxService(&messageBoxes);
  // Qt has taken its own options out of argv; the first one left is the
  // image, taken as the bytes received: a name that is not valid UTF-8 still
  // names its file.
  const std::string strArgument = argc > 1 ? std::string(argv[1]) : std::string();
  CVodrakApp theApp;
  const int nResult = theApp.InitInstance(strArgument);
  SetMessageBoxService(nullptr);
  return nResult;
}
