#include "ui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Owned by the application object, so it lives exactly as long as Qt may
// ask it for a text.
QTranslator& QtTranslator() {
  static QTranslator* const g_pQtTranslator = new QTranslator(QCoreApplication::instance());
  return *g_pQtTranslator;
}

}  // namespace

bool InstallQtTranslations(UiLanguage eLanguage) {
  QTranslator& translator = QtTranslator();
  QCoreApplication::removeTranslator(&translator);
  if (eLanguage != UiLanguage::Japanese) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return true;
  }
  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  QLocale::setDefault(japanese);
  if (!translator.load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  return QCoreApplication::installTranslator(&translator);
}
