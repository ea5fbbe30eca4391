#include <libudev.h>
#include <unistd.h>

#include <cstring>

#include "device/linux/LinuxUdev.h"

namespace {

class LinuxDiskWatcher : public DiskWatcher {
public:
  LinuxDiskWatcher(udev* pUdev, udev_monitor* pMonitor) : m_pUdev(pUdev), m_pMonitor(pMonitor) {}
  ~LinuxDiskWatcher() override {
    udev_monitor_unref(m_pMonitor);
    udev_unref(m_pUdev);
  }
  LinuxDiskWatcher(const LinuxDiskWatcher&) = delete;
  LinuxDiskWatcher& operator=(const LinuxDiskWatcher&) = delete;

  int Fd() const override { return udev_monitor_get_fd(m_pMonitor); }

  // The monitor's socket does not block: it is read until it is empty, so
  // that one readiness of the descriptor answers a whole burst of events.
  bool ChangesPending() override {
    bool bChanged = false;
    while (udev_device* pDevice = udev_monitor_receive_device(m_pMonitor)) {
      const char* pszAction = udev_device_get_action(pDevice);
      if (pszAction && (std::strcmp(pszAction, "add") == 0 || std::strcmp(pszAction, "remove") == 0 ||
                        std::strcmp(pszAction, "change") == 0))
        bChanged = true;
      udev_device_unref(pDevice);
    }
    return bChanged;
  }

private:
  udev* m_pUdev;
  udev_monitor* m_pMonitor;
};

// udev announces a device only once its rules ran, so the database is then
// up to date; without a daemon nobody would announce anything on that
// source, and the kernel's events are taken directly.
const char* EventSource() { return ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel"; }

}  // namespace

std::unique_ptr<DiskWatcher> WatchBlockDevices() {
  udev* pUdev = udev_new();
  if (!pUdev) return nullptr;
  udev_monitor* pMonitor = udev_monitor_new_from_netlink(pUdev, EventSource());
  if (!pMonitor || udev_monitor_filter_add_match_subsystem_devtype(pMonitor, "block", nullptr) < 0 ||
      udev_monitor_enable_receiving(pMonitor) < 0) {
    if (pMonitor) udev_monitor_unref(pMonitor);
    udev_unref(pUdev);
    return nullptr;
  }
  return std::make_unique<LinuxDiskWatcher>(pUdev, pMonitor);
}
