#pragma once
#include <QString>
#include <QWidget>

// The platform's progress bar: a range, a position and a caption (its window
// text). Painting is left to a derived control; this one paints the plain
// filled proportion.
class CProgressCtrl : public QWidget {
public:
  explicit CProgressCtrl(QWidget* pParent = nullptr);

  void SetRange32(int nLower, int nUpper);
  void GetRange(int& nLower, int& nUpper) const;
  // The position is kept inside the range, as the platform control does.
  void SetPos(int nPos);
  int GetPos() const;
  // Stores the caption and invalidates the control, even for the same text.
  virtual void SetWindowText(const QString& strText);
  QString GetWindowText() const;

  // A one-pixel frame around the control; the client area lies inside it.
  void SetBorder(bool bBorder);
  QRect GetClientRect() const;

protected:
  // Draws the frame, if any, and moves the painter's origin to the client area.
  void BeginClientPaint(QPainter& painter) const;
  void paintEvent(QPaintEvent* pEvent) override;

private:
  int m_nLower = 0;
  int m_nUpper = 100;
  int m_nPos = 0;
  QString m_strText;
  bool m_bBorder = false;
};
