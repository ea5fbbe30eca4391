/*
 * Holds a range, a clamped position, a caption and an optional frame, and paints the plain filled
 * bar. Every setter stores its value and calls update(), so the next paintEvent shows it.
 * BeginClientPaint moves the painter into the frame, so painting then works in client coordinates
 * from 0,0.
 */
#include "ui/ProgressCtrl.h"

#include <QPainter>
#include <algorithm>

CProgressCtrl::CProgressCtrl(QWidget* pParent) : QWidget(pParent) {}

void CProgressCtrl::SetRange32(int nLower, int nUpper) {
  m_nLower = nLower;
  m_nUpper = nUpper;
  // Clamps the current position into the new range, since it may now lie outside it.
  SetPos(m_nPos);
  update();
}

void CProgressCtrl::GetRange(int& nLower, int& nUpper) const {
  nLower = m_nLower;
  nUpper = m_nUpper;
}

void CProgressCtrl::SetPos(int nPos) {
  // Takes the smaller and larger bound, so a range given in reverse still clamps, and std::clamp
  // never gets its low above its high.
  const int nLow = std::min(m_nLower, m_nUpper);
  const int nHigh = std::max(m_nLower, m_nUpper);
  m_nPos = std::clamp(nPos, nLow, nHigh);
  update();
}

int CProgressCtrl::GetPos() const { return m_nPos; }

void CProgressCtrl::SetWindowText(const QString& strText) {
  m_strText = strText;
  update();
}

QString CProgressCtrl::GetWindowText() const { return m_strText; }

void CProgressCtrl::SetBorder(bool bBorder) {
  m_bBorder = bBorder;
  update();
}

QRect CProgressCtrl::GetClientRect() const {
  const int nBorder = m_bBorder ? 1 : 0;
  // The origin is 0,0 because the painter is already translated into the frame; std::max keeps a
  // control narrower than the frame from giving a negative size.
  return QRect(0, 0, std::max(width() - 2 * nBorder, 0), std::max(height() - 2 * nBorder, 0));
}

void CProgressCtrl::BeginClientPaint(QPainter& painter) const {
  if (!m_bBorder) return;
  const QColor crFrame = palette().color(QPalette::WindowText);
  painter.fillRect(QRect(0, 0, width(), 1), crFrame);
  painter.fillRect(QRect(0, height() - 1, width(), 1), crFrame);
  painter.fillRect(QRect(0, 0, 1, height()), crFrame);
  painter.fillRect(QRect(width() - 1, 0, 1, height()), crFrame);
  painter.translate(1, 1);
  painter.setClipRect(GetClientRect());
}

void CProgressCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  BeginClientPaint(painter);
  const QRect rcClient = GetClientRect();
  painter.fillRect(rcClient, palette().color(QPalette::Button));
  // An empty or reversed range fills no bar, which also avoids dividing by zero.
  if (m_nUpper <= m_nLower) return;
  // For example, range 0 to 100, position 25 and a client 200 wide give 0.25, so a bar 50 pixels
  // wide.
  const double dFraction = static_cast<double>(m_nPos - m_nLower) / (m_nUpper - m_nLower);
  painter.fillRect(QRect(0, 0, static_cast<int>(dFraction * rcClient.width()), rcClient.height()),
                   palette().color(QPalette::Highlight));
}
