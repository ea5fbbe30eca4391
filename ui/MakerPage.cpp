/*
 * Opens the makers' page through a replaceable opener, and falls back to the desktop's handler
 * while none is set.
 */
#include "ui/MakerPage.h"

#include <QDesktopServices>
#include <utility>

namespace {

MakerPageOpener g_makerPageOpener;

}  // namespace

void OpenMakerPage() {
  const QUrl url(QString::fromLatin1(kMakerPageUrl));
  // An empty std::function tests false, so SetMakerPageOpener({}) brings back the desktop path.
  if (g_makerPageOpener) {
    g_makerPageOpener(url);
    return;
  }
  QDesktopServices::openUrl(url);
}

void SetMakerPageOpener(MakerPageOpener opener) { g_makerPageOpener = std::move(opener); }
