/*
 * Lists the image file dialog's filters and picks the one to preselect for a file name by matching
 * the filters' wildcard patterns.
 */
#include "ui/ImageFileFilters.h"

#include <QDir>
#include <QRegularExpression>

QStringList ImageFileFilters() {
  return {QStringLiteral("Disk images (*.img *.iso *.vrk *.bin *.raw *.zst *.xz *.gz *.bz2 *.zip)"),
          QStringLiteral("VodrakImage (vrk) (*.vrk)"),
          QStringLiteral("Compressed image (zst xz gz bz2 zip) (*.zst *.xz *.gz *.bz2 *.zip)"),
          QStringLiteral("All files (*)")};
}

QString FilterForFile(const QStringList& filters, const QString& strFileName) {
  if (filters.isEmpty()) return {};
  if (strFileName.isEmpty()) return filters.first();
  // The patterns are the last parenthesised part of a filter.
  static const QRegularExpression patterns(QStringLiteral("\\(([^()]*)\\)$"));
  // The filters are tried in list order, so the earliest match wins: "disk.vrk" matches the first
  // filter, because *.vrk is in it. A filter without a trailing parenthesised group is skipped,
  // and with no match at all the last filter is returned.
  for (const QString& strFilter : filters) {
    const QRegularExpressionMatch match = patterns.match(strFilter);
    if (!match.hasMatch()) continue;
    if (QDir::match(match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts), strFileName)) return strFilter;
  }
  return filters.last();
}
