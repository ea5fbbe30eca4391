#include "ui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Lives as long as the process, as an installed translator must.
QTranslator g_qtTranslator;

}  // namespace

bool InstallQtTranslations(UiLanguage eLanguage) {
  QCoreApplication::removeTranslator(&g_qtTranslator);
  if (eLanguage != UiLanguage::Japanese) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return true;
  }
  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  QLocale::setDefault(japanese);
  if (!g_qtTranslator.load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  return QCoreApplication::installTranslator(&g_qtTranslator);
}
