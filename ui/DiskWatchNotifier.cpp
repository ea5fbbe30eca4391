/*
 * Ties the seam's disk watcher to Qt's event loop. A socket notifier on the watcher's descriptor
 * calls OnReadable, which restarts a single-shot timer, and only the timer's timeout runs the
 * callback.
 */
#include "ui/DiskWatchNotifier.h"

#include "device/DeviceSeam.h"

namespace {
constexpr int kSettleMs = 150;
}  // namespace

CDiskWatchNotifier::CDiskWatchNotifier(std::function<void()> fnChanged, QObject* pParent)
    : QObject(pParent), m_pWatcher(GetDeviceSeam().WatchDisks()), m_fnChanged(std::move(fnChanged)) {
  m_timer.setSingleShot(true);
  m_timer.setInterval(kSettleMs);
  QObject::connect(&m_timer, &QTimer::timeout, this, [this] { m_fnChanged(); });
  // With no watcher the timer is still set up, but nothing ever starts it, so fnChanged never
  // runs.
  if (!m_pWatcher) return;
  m_pNotifier = std::make_unique<QSocketNotifier>(m_pWatcher->Fd(), QSocketNotifier::Read);
  QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, this, [this] { OnReadable(); });
}

// The notifier goes before the watcher whose descriptor it watches.
CDiskWatchNotifier::~CDiskWatchNotifier() { m_pNotifier.reset(); }

void CDiskWatchNotifier::OnReadable() {
  // Each readable notice with changes pending restarts the 150 ms timer, so a burst of notices
  // yields one call 150 ms after its last notice.
  if (m_pWatcher->ChangesPending()) m_timer.start();
}
