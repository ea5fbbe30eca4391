#pragma once
#include <QString>
#include <QStringList>

// The file dialog's filters: first every kind of image the program reads
// (raw images under their usual names, the compressed kinds), then the
// program's own kinds, "All files" last. Compressed images are read by
// their content and written by their name.
QStringList ImageFileFilters();

// The first of filters whose patterns match strFileName, so that the dialog
// opens on the kind of the current file; the first filter when the name is
// empty, "All files" when nothing else matches.
QString FilterForFile(const QStringList& filters, const QString& strFileName);
