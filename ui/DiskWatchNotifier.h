#pragma once
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <memory>

#include "device/DiskWatcher.h"

// Runs fnChanged on the user-interface thread when disks or media arrive,
// change or leave: the device seam's watcher, hooked into Qt's event loop.
// The notices of one plug-in come in a burst (the disk, then each
// partition), so they are answered once, a short pause after the last.
class CDiskWatchNotifier : public QObject {
public:
  explicit CDiskWatchNotifier(std::function<void()> fnChanged, QObject* pParent = nullptr);
  ~CDiskWatchNotifier() override;

  // False when the system gives no notices: the list is then built only
  // when it is opened, as before.
  bool IsWatching() const { return m_pWatcher != nullptr; }

private:
  void OnReadable();

  std::unique_ptr<DiskWatcher> m_pWatcher;
  std::unique_ptr<QSocketNotifier> m_pNotifier;
  QTimer m_timer;
  std::function<void()> m_fnChanged;
};
