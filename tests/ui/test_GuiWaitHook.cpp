// The window keeps painting while the core waits for a slow request (a disk
// asked of udisks2 while its password prompt is up).

#include <QtTest>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/WaitHook.h"
#include "ui/GuiWaitHook.h"

namespace {

class CCountingWidget : public QWidget {
public:
  std::atomic<int> m_nPaints{0};

protected:
  void paintEvent(QPaintEvent*) override { ++m_nPaints; }
};

// Waits for a request that ends only after the window was painted, or after
// a few seconds.
void WaitForPaint(const CCountingWidget& widget) {
  RunWhileWaiting([&widget] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (widget.m_nPaints == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
}

}  // namespace

class TestGuiWaitHook : public QObject {
  Q_OBJECT

private slots:
  void windowRepaintsWhileARequestWaits() {
    CCountingWidget widget;
    widget.resize(120, 80);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    CGuiWaitHook hook;
    widget.m_nPaints = 0;
    widget.update();
    WaitForPaint(widget);
    QVERIFY(widget.m_nPaints.load() > 0);
  }

  void withoutTheHookNothingIsPaintedDuringTheWait() {
    CCountingWidget widget;
    widget.resize(120, 80);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    widget.m_nPaints = 0;
    widget.update();
    WaitForPaint(widget);
    QCOMPARE(widget.m_nPaints.load(), 0);
  }
};

QTEST_MAIN(TestGuiWaitHook)
#include "test_GuiWaitHook.moc"
