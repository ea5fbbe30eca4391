/*
 * Gives the device seam its Linux volume handling. A volume is opened read-only by kernel name,
 * checked to still belong to the disk the caller expects, and tracked in m_volumes by descriptor
 * under m_mutex. Locking takes a second, exclusive open of the same device. Dismounting unmounts
 * through the mount helpers and queues what was unmounted until TakeUnmounted drains the queue.
 * ReleaseVolumeLocks and RetakeVolumeLocks drop and re-take one disk's exclusive opens around
 * other work, and ReleasePartitions lets go of partitions while keeping their handle numbers.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "device/linux/LinuxDeviceSeam.h"
#include "device/linux/LinuxMounts.h"
#include "device/linux/LinuxRightsService.h"
#include "device/linux/LinuxSysfs.h"
#include "device/linux/LinuxUdev.h"

namespace {

// A name that is empty, "." or "..", or that holds a slash, is refused, so "/dev/" + name always
// names one entry directly in /dev.
bool IsKernelName(const std::string& strName) {
  return !strName.empty() && strName != "." && strName != ".." &&
         strName.find('/') == std::string::npos;
}

// Opening this path opens the device anew instead of duplicating the descriptor, so the new open
// can carry its own flags such as O_EXCL.
std::string ReopenPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

int LinuxDeviceSeam::ListVolumes(std::vector<VolumeEntry>& volumes) {
  volumes = m_sysfs.Volumes();
  return 0;
}

int LinuxDeviceSeam::ListDiskDetails(std::map<int, DiskDetails>& details) {
  details.clear();
  // Outside a live system the map stays empty, and WatchDisks below gives no watcher.
  if (m_bLiveSystem) details = ::ListDiskDetails();
  return 0;
}

std::unique_ptr<DiskWatcher> LinuxDeviceSeam::WatchDisks() {
  return m_bLiveSystem ? WatchBlockDevices() : nullptr;
}

int LinuxDeviceSeam::OpenVolume(int nDiskNumber, const std::string& strVolume, OsHandle& hVolume) {
  hVolume = NO_HANDLE;
  if (!IsKernelName(strVolume)) return ENOENT;
  int fd = NO_HANDLE;
  if (const int nError = OpenCounted("/dev/" + strVolume, O_RDONLY, fd); nError != 0) return nError;
  dev_t dev = 0;
  if (const int nError = DeviceOfHandle(fd, dev); nError != 0) {
    ::close(fd);
    return nError;
  }
  VolumeState state;
  state.strName = strVolume;
  // The disk is looked up from the opened descriptor rather than the name, so the check holds for
  // the device actually opened.
  state.nDiskNumber = m_sysfs.DiskSeqOfDevice(dev);
  // The name passed to another disk (a card swapped while a question
  // waited): nothing of that disk may be locked or unmounted.
  if (state.nDiskNumber != nDiskNumber) {
    ::close(fd);
    return ENODEV;
  }
  state.bPartition = m_sysfs.IsPartitionDevice(dev);
  std::lock_guard lock(m_mutex);
  m_volumes[fd] = state;
  hVolume = fd;
  return 0;
}

int LinuxDeviceSeam::LockVolume(OsHandle hVolume) {
  std::lock_guard lock(m_mutex);
  auto it = m_volumes.find(hVolume);
  if (it == m_volumes.end()) return EBADF;
  VolumeState& state = it->second;
  // A partition let go by ReleasePartitions can no longer be locked.
  if (state.bReleased) return ENODEV;
  // A second lock of a locked volume is accepted as a no-op.
  if (state.bLocked) return 0;
  // The exclusive open is refused (EBUSY) while a file system of the volume
  // is mounted or another program holds it exclusively.
  int fd = NO_HANDLE;
  if (const int nError = OpenCounted(ReopenPath(hVolume), O_RDONLY | O_EXCL, fd); nError != 0)
    return nError;
  state.hExclusive = fd;
  state.bLocked = true;
  return 0;
}

int LinuxDeviceSeam::DismountVolume(OsHandle hVolume) {
  ForgetRightsOutcome();
  {
    std::lock_guard lock(m_mutex);
    auto it = m_volumes.find(hVolume);
    if (it == m_volumes.end()) return EBADF;
    // The check runs under the lock, and the lock is let go before unmounting because UnmountNoted
    // takes m_mutex itself.
    if (it->second.bReleased) return ENODEV;
  }
  dev_t dev = 0;
  if (const int nError = DeviceOfHandle(hVolume, dev); nError != 0) return nError;
  return UnmountNoted(dev);
}

int LinuxDeviceSeam::UnmountNoted(dev_t dev) {
  std::vector<UnmountedVolume> unmounted;
  // Whatever UnmountDevice reports as unmounted is queued, whatever nError is, until TakeUnmounted
  // hands it over.
  const int nError = UnmountDevice(dev, unmounted);
  std::lock_guard lock(m_mutex);
  m_unmounted.insert(m_unmounted.end(), unmounted.begin(), unmounted.end());
  return nError;
}

std::vector<UnmountedVolume> LinuxDeviceSeam::TakeUnmounted() {
  std::lock_guard lock(m_mutex);
  // Leaves the queue empty, so each unmounted volume is handed out once.
  return std::exchange(m_unmounted, {});
}

int LinuxDeviceSeam::UnlockVolume(OsHandle hVolume) {
  std::lock_guard lock(m_mutex);
  auto it = m_volumes.find(hVolume);
  if (it == m_volumes.end()) return EBADF;
  VolumeState& state = it->second;
  // Unlocking a volume that holds no lock is refused with EINVAL, unlike LockVolume, which accepts
  // a second call.
  if (!state.bLocked) return EINVAL;
  if (state.hExclusive != NO_HANDLE) ::close(state.hExclusive);
  state.hExclusive = NO_HANDLE;
  state.bLocked = false;
  state.hHolder = NO_HANDLE;
  return 0;
}

int LinuxDeviceSeam::DismountDisk(int nDiskNumber) {
  ForgetRightsOutcome();
  const std::string strDisk = m_sysfs.DiskNameBySeq(nDiskNumber);
  if (strDisk.empty()) return ENODEV;
  int nFirstError = 0;
  // Every device of the disk is tried even after a failure, and the first nonzero error is
  // returned.
  for (const dev_t dev : m_sysfs.DevicesOfDisk(strDisk)) {
    const int nError = UnmountNoted(dev);
    if (nFirstError == 0) nFirstError = nError;
  }
  return nFirstError;
}

std::vector<OsHandle> LinuxDeviceSeam::ReleaseVolumeLocks(int nDiskNumber) {
  std::vector<OsHandle> released;
  for (auto& [h, state] : m_volumes) {
    // bLocked stays set here, which lets RetakeVolumeLocks take the exclusive open again for the
    // handles returned.
    if (state.nDiskNumber != nDiskNumber || state.hExclusive == NO_HANDLE) continue;
    ::close(state.hExclusive);
    state.hExclusive = NO_HANDLE;
    released.push_back(h);
  }
  return released;
}

void LinuxDeviceSeam::RetakeVolumeLocks(const std::vector<OsHandle>& volumes) {
  for (const OsHandle h : volumes) {
    auto it = m_volumes.find(h);
    if (it == m_volumes.end()) continue;
    VolumeState& state = it->second;
    // A partition the kernel replaced has nothing left to claim.
    if (!state.bLocked || state.bReleased) continue;
    int fd = NO_HANDLE;
    if (OpenCounted(ReopenPath(h), O_RDONLY | O_EXCL, fd) == 0) {
      state.hExclusive = fd;
    } else {
      // When the exclusive open is refused now, the volume counts as unlocked from here on.
      state.bLocked = false;
    }
  }
}

void LinuxDeviceSeam::ReleasePartitions(int nDiskNumber) {
  for (auto& [h, state] : m_volumes) {
    if (state.nDiskNumber != nDiskNumber || !state.bPartition || state.bReleased) continue;
    // Keep the handle number taken (so that no later open reuses it before
    // the owner closes it) but let go of the partition itself.
    const int fdNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Without a /dev/null descriptor, the partition stays held and is not marked released.
    if (fdNull < 0) continue;
    ::dup3(fdNull, h, O_CLOEXEC);
    ::close(fdNull);
    if (state.hExclusive != NO_HANDLE) ::close(state.hExclusive);
    state.hExclusive = NO_HANDLE;
    // From here, LockVolume and DismountVolume answer ENODEV and RetakeVolumeLocks skips the
    // handle.
    state.bReleased = true;
  }
}
