// The pointer on the main window's surface: dragging the frameless window,
// the notice line that lights while the pointer is over it, and the click
// on it that opens the makers' page.
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include "ui/ControlIds.h"
#include "ui/MakerPage.h"
#include "ui/VodrakDlg.h"

int g_bLogoHover = 0;

namespace {

constexpr int kNoticeId = IDC_NOTICE;
// Pictures 152 and 153 keep their own size, whatever the notice's rectangle.
const QSize g_sizeNoticePicture(315, 16);

// On Wayland a client cannot place its own window; the compositor moves it.
bool CompositorMovesWindows() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace

void CVodrakDlg::SetUpPointer() {
  setMouseTracking(true);
  m_bMouseCaptured = false;
}

QRect CVodrakDlg::GetNoticeRect() const { return GetItemClientRect(kNoticeId); }

QPoint CVodrakDlg::ClientPoint(const QMouseEvent* pEvent) const {
  return pEvent->position().toPoint() - GetClientOrigin();
}

bool CVodrakDlg::IsOnSurface(const QMouseEvent* pEvent) const {
  // A visible child that let the event pass up keeps it; hidden statics take
  // no pointer input and belong to the surface.
  return m_bMouseCaptured || childAt(pEvent->position().toPoint()) == nullptr;
}

void CVodrakDlg::mousePressEvent(QMouseEvent* pEvent) {
  if (pEvent->button() != Qt::LeftButton || !IsOnSurface(pEvent)) {
    CDialog::mousePressEvent(pEvent);
    return;
  }
  m_ptDragStart = pEvent->globalPosition().toPoint();
  m_rcDragWindow = frameGeometry();
  m_bLogoPressed = GetNoticeRect().contains(ClientPoint(pEvent));
  m_bMouseCaptured = true;
  pEvent->accept();
}

void CVodrakDlg::mouseMoveEvent(QMouseEvent* pEvent) {
  if (!IsOnSurface(pEvent)) {
    CDialog::mouseMoveEvent(pEvent);
    return;
  }
  const QRect rcNotice = GetNoticeRect();
  const int bInside = rcNotice.contains(ClientPoint(pEvent)) ? 1 : 0;
  if (bInside != g_bLogoHover) {
    g_bLogoHover = bInside;
    RepaintNotice(bInside != 0);
  }
  if (m_ptDragStart != QPoint(0, 0) && (pEvent->buttons() & Qt::LeftButton)) {
    DragTo(pEvent->globalPosition().toPoint());
  }
  pEvent->accept();
}

void CVodrakDlg::mouseReleaseEvent(QMouseEvent* pEvent) {
  // Only a release that ends our own press counts, so a stale press on the
  // notice line never opens the page for a release that began elsewhere.
  if (pEvent->button() != Qt::LeftButton || !m_bMouseCaptured) {
    CDialog::mouseReleaseEvent(pEvent);
    return;
  }
  m_bMouseCaptured = false;
  if (m_bLogoPressed && GetNoticeRect().contains(ClientPoint(pEvent))) OpenMakerPage();
  m_ptDragStart = QPoint(0, 0);
  pEvent->accept();
}

void CVodrakDlg::DragTo(const QPoint& ptScreen) {
  if (CompositorMovesWindows()) {
    // The compositor takes the pointer over; the release goes to it, not to us.
    if (windowHandle() && windowHandle()->startSystemMove()) {
      m_bMouseCaptured = false;
      m_ptDragStart = QPoint(0, 0);
    }
    return;
  }
  // The window keeps the offset to the pointer that it had at the press.
  move(m_rcDragWindow.topLeft() + (ptScreen - m_ptDragStart));
}

void CVodrakDlg::RepaintNotice(bool bLit) {
  // Drawn at once, like a drawing straight onto the window; a later repaint
  // of the surface shows the normal picture again.
  const QRect rcPicture(GetNoticeRect().topLeft() + GetClientOrigin(), g_sizeNoticePicture);
  m_bNoticeLitPaint = bLit;
  repaint(rcPicture);
  m_bNoticeLitPaint = false;
}
