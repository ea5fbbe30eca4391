/*
 * Runs the program: settings, then Qt's language and font, then the main window, modally.
 */
#include "ui/VodrakApp.h"

#include <QApplication>

#include "app/Settings.h"
#include "app/UiLanguage.h"
#include "ui/CommandLinePath.h"
#include "ui/DialogUnits.h"
#include "ui/QtTranslations.h"
#include "ui/VodrakDlg.h"

int CVodrakApp::InitInstance(const std::string& strArgument) {
  InitSettings();
  InstallQtTranslations(GetUiLanguage());
  // Message boxes and the file dialog take the dialogs' font.
  const bool bJapanese = GetUiLanguage() == UiLanguage::Japanese;
  QApplication::setFont(
      MakePointFont(bJapanese ? QStringLiteral("ＭＳ Ｐゴシック") : QStringLiteral("Arial"), 9));

  CVodrakDlg dlg(nullptr);
  // Splits the command-line argument into the window's path and file fields before it opens, so it
  // shows them at once.
  SplitCommandLinePath(strArgument, dlg.m_strTargetPath, dlg.m_strTargetFile);
  dlg.DoModal();
  return 0;
}
