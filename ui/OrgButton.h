#pragma once
#include <QAbstractButton>

// The skinned push button: a pale green bevelled tile with a shadowed
// caption, raised when released and sunken while pressed. No focus
// rectangle, no default mark, no hover look.
class COrgButton : public QAbstractButton {
public:
  explicit COrgButton(QWidget* pParent = nullptr);
  ~COrgButton() override;

  // Paints the whole button into rcItem of painter.
  void DrawItem(QPainter& painter, const QRect& rcItem, bool bSelected, bool bDisabled) const;

protected:
  void paintEvent(QPaintEvent* pEvent) override;
};
