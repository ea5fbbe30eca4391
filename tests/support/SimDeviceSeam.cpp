/*
 * Simulates the device and image-file calls for tests, keeping every disk in memory as sparse
 * blocks that read as a pattern or a fill byte until written, together with its volumes' mount and
 * lock state. Tests build disks and volumes with AddDisk and AddVolume, script faults on SimDisk,
 * SimVolume and SimFileFaults fields, and then let the program call the seam. Each open returns a
 * numbered handle kept in m_handles, and each call on it checks that handle's kind and disk. File
 * calls are passed on to m_files with the scripted faults applied, and most calls append a SimCall
 * that tests read back through Calls. One mutex guards all of this state, while disk watchers have
 * their own bell mutex and are woken by NotifyDisksChanged.
 */
#include "tests/support/SimDeviceSeam.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstring>

#include "device/linux/LinuxSysfs.h"

namespace {

// True when nAt lies in [nOffset, nOffset + nBytes), and never for SIM_NEVER or a zero-byte range.
// Subtracting avoids overflowing nOffset + nBytes. For example, offset 100 with 10 bytes covers
// 109 (9 < 10) but not 110.
bool Covers(std::uint64_t nOffset, std::size_t nBytes, std::uint64_t nAt) {
  return nAt != SIM_NEVER && nAt >= nOffset && nAt - nOffset < nBytes;
}

// A read of nBytes at file offset nAt meets the scripted faults: nAsk is cut
// to where the read stops, and the error to give once that much arrived is
// returned (0 for a short read, which fires once).
int ScriptedReadFault(SimFileFaults& faults, std::uint64_t nAt, std::size_t nBytes, std::size_t& nAsk) {
  // A read failure is not consumed. If nAt is 1000, nBytes is 512 and the failure sits at 1200,
  // nAsk becomes 200. A failure exactly at nAt gives nAsk 0, so every read starting there fails
  // again.
  if (Covers(nAt, nBytes, faults.nReadFailAt)) {
    nAsk = static_cast<std::size_t>(faults.nReadFailAt - nAt);
    return faults.nReadError;
  }
  // A short read must lie strictly after nAt, so it always leaves at least one byte. It is
  // disarmed by setting SIM_NEVER, and the cut-down read itself reports no error.
  if (faults.nShortReadAt != SIM_NEVER && faults.nShortReadAt > nAt && faults.nShortReadAt - nAt < nBytes) {
    nAsk = static_cast<std::size_t>(faults.nShortReadAt - nAt);
    faults.nShortReadAt = SIM_NEVER;
  }
  return 0;
}

// The bytes of the disk's unsteady range within [nOffset, nOffset + nBytes)
// altered by a value that changes with every read that meets them.
void Unsteady(SimDisk& disk, std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes) {
  // Only the overlap of the read with the unsteady range is touched. A read that misses the range
  // does not advance the counter.
  if (disk.nUnsteadyAt == SIM_NEVER) return;
  const std::uint64_t nFrom = std::max(nOffset, disk.nUnsteadyAt);
  const std::uint64_t nTo = std::min(nOffset + nBytes, disk.nUnsteadyAt + disk.nUnsteadyBytes);
  if (nFrom >= nTo) return;
  // The counter advances once per read that meets the range, not once per byte. 1 + n % 255 runs
  // from 1 to 255 and is never 0, so every touched byte differs from the stored one. The first
  // read flips with 1, the 255th with 255 and the 256th with 1 again.
  const auto nFlip = static_cast<std::uint8_t>(1 + disk.nUnsteadyReads++ % 255);
  // n is an absolute disk offset, so n - nOffset is its index in the caller's buffer.
  for (std::uint64_t n = nFrom; n < nTo; ++n) pData[n - nOffset] ^= nFlip;
}

}  // namespace

// Gives the byte for an absolute offset, so a value never depends on how a read was split. Offset
// 0 gives 0, offset 1 gives 13, and offset 512 gives 6656 + 7, which is 7 modulo 256.
std::uint8_t SimPatternByte(std::uint64_t nOffset) {
  return static_cast<std::uint8_t>(nOffset * 13 + (nOffset >> 9) * 7 + (nOffset >> 17) * 3);
}

// ---- set-up ----

SimDisk& SimDeviceSeam::AddDisk(int nDiskNumber, const std::string& strName, std::uint64_t nBytes,
                                std::uint32_t nBytesPerSector, bool bRemovable) {
  // A disk number that already exists gets a new disk, and erasing its blocks drops any contents
  // written to the old one. The SimDisk lives behind a unique_ptr, so the returned reference stays
  // valid until that disk number is added again.
  std::lock_guard lock(m_mutex);
  auto pDisk = std::make_unique<SimDisk>();
  pDisk->nDiskNumber = nDiskNumber;
  pDisk->strName = strName;
  pDisk->nBytes = nBytes;
  pDisk->nBytesPerSector = nBytesPerSector;
  pDisk->nMediaType = bRemovable ? RemovableMedia : FixedMedia;
  pDisk->nDriveType = bRemovable ? DRIVE_REMOVABLE : DRIVE_FIXED;
  SimDisk& disk = *pDisk;
  m_disks[nDiskNumber] = std::move(pDisk);
  m_blocks.erase(nDiskNumber);
  return disk;
}

SimVolume& SimDeviceSeam::AddVolume(int nDiskNumber, const std::string& strName,
                                    int nPartitionNumber, bool bMounted) {
  std::lock_guard lock(m_mutex);
  // Disk throws std::out_of_range for an unknown number. The volume is appended to a vector, so a
  // later AddVolume on the same disk may move the volume the returned reference points to.
  SimVolume& volume = Disk(nDiskNumber).volumes.emplace_back();
  volume.strName = strName;
  volume.nPartitionNumber = nPartitionNumber;
  volume.bMounted = bMounted;
  return volume;
}

SimDisk& SimDeviceSeam::Disk(int nDiskNumber) {
  std::lock_guard lock(m_mutex);
  // Unlike FindVolume, this also returns a disk that has vanished, so tests can still reach and
  // script it.
  return *m_disks.at(nDiskNumber);
}

SimVolume& SimDeviceSeam::Volume(const std::string& strName) {
  std::lock_guard lock(m_mutex);
  // FindVolume skips vanished disks, so asking for a volume on a powered-off disk throws.
  SimVolume* pVolume = FindVolume(strName);
  if (!pVolume) throw std::out_of_range("no simulated volume " + strName);
  return *pVolume;
}

SimFileFaults& SimDeviceSeam::FileFaults(const std::string& strPath) {
  std::lock_guard lock(m_mutex);
  // operator[] creates default faults on the first ask, and the test scripts them through the
  // returned reference. OpenFile copies them when the file is opened, so changes made after an
  // open do not reach a handle that is already open.
  return m_fileFaults[strPath];
}

void SimDeviceSeam::SetContents(int nDiskNumber, std::uint64_t nOffset, const void* pData,
                                std::size_t nBytes) {
  std::lock_guard lock(m_mutex);
  // Disk takes the mutex again on this thread, so this relies on nested locking. Writes made this
  // way go through CopyIn, meet no scripted faults and are not recorded.
  CopyIn(Disk(nDiskNumber), nOffset, static_cast<const std::uint8_t*>(pData), nBytes);
}

std::vector<std::uint8_t> SimDeviceSeam::Contents(int nDiskNumber, std::uint64_t nOffset,
                                                  std::size_t nBytes) {
  std::lock_guard lock(m_mutex);
  std::vector<std::uint8_t> data(nBytes);
  // Reads the stored contents through CopyOut, without faults, unsteady bytes or a record.
  CopyOut(Disk(nDiskNumber), nOffset, data.data(), nBytes);
  return data;
}

// Returns ENOENT for an unknown name, and EBUSY while the volume is locked or its disk is open for
// writing. A mount is not recorded.
int SimDeviceSeam::Mount(const std::string& strVolume) {
  std::lock_guard lock(m_mutex);
  int nDiskNumber = -1;
  SimVolume* pVolume = FindVolume(strVolume, &nDiskNumber);
  if (!pVolume) return ENOENT;
  if (pVolume->bLocked || IsHeldForWriting(nDiskNumber)) return EBUSY;
  pVolume->bMounted = true;
  return 0;
}

// Only handles of kind Disk opened for writing count, so read handles and volume handles never
// hold a disk. LockVolume calls this while it already holds the mutex.
bool SimDeviceSeam::IsHeldForWriting(int nDiskNumber) {
  std::lock_guard lock(m_mutex);
  return std::any_of(m_handles.begin(), m_handles.end(), [&](const auto& entry) {
    return entry.second.kind == HandleKind::Disk && entry.second.bWrite &&
           entry.second.nDiskNumber == nDiskNumber;
  });
}

// ---- the record ----

std::vector<SimCall> SimDeviceSeam::Calls() {
  // Returns a copy, so a test can go through the record without holding the lock.
  std::lock_guard lock(m_mutex);
  return m_calls;
}

std::vector<SimCall> SimDeviceSeam::Calls(SimCallKind kind) {
  std::lock_guard lock(m_mutex);
  std::vector<SimCall> calls;
  std::copy_if(m_calls.begin(), m_calls.end(), std::back_inserter(calls),
               [kind](const SimCall& call) { return call.kind == kind; });
  return calls;
}

// Counts a filtered copy of the record.
int SimDeviceSeam::CountCalls(SimCallKind kind) { return static_cast<int>(Calls(kind).size()); }

void SimDeviceSeam::ClearCalls() {
  std::lock_guard lock(m_mutex);
  m_calls.clear();
}

int SimDeviceSeam::OpenHandleCount() {
  std::lock_guard lock(m_mutex);
  return static_cast<int>(m_handles.size());
}

// Takes no lock itself, so every caller must already hold m_mutex.
void SimDeviceSeam::Record(SimCall call) { m_calls.push_back(std::move(call)); }

// Only EACCES is counted. The error passes through unchanged, so this can wrap a return value.
int SimDeviceSeam::CountPermission(int nError) {
  if (nError == EACCES) ++m_nPermissionRefusals;
  return nError;
}

// ---- look-ups ----

SimDisk* SimDeviceSeam::FindDisk(int nDiskNumber) {
  auto it = m_disks.find(nDiskNumber);
  return it == m_disks.end() ? nullptr : it->second.get();
}

// Returns the first matching volume found, and writes its disk number only when pDiskNumber is
// given.
SimVolume* SimDeviceSeam::FindVolume(const std::string& strName, int* pDiskNumber) {
  // A name belongs to the disk that is there now, as a kernel name does.
  for (auto& [nNumber, pDisk] : m_disks) {
    if (pDisk->bVanished) continue;
    for (SimVolume& volume : pDisk->volumes) {
      if (volume.strName != strName) continue;
      if (pDiskNumber) *pDiskNumber = nNumber;
      return &volume;
    }
  }
  return nullptr;
}

// A handle of another kind counts as absent, so a file handle passed to a disk call gets EBADF.
SimDeviceSeam::HandleState* SimDeviceSeam::FindHandle(OsHandle h, HandleKind kind) {
  auto it = m_handles.find(h);
  return (it == m_handles.end() || it->second.kind != kind) ? nullptr : &it->second;
}

// Each new handle takes the next number, and numbers freed by Close are not handed out again.
OsHandle SimDeviceSeam::NewHandle(HandleState state) {
  const OsHandle h = m_hNext++;
  m_handles[h] = std::move(state);
  return h;
}

// EBADF is checked before ENODEV. On ENODEV pState is still set, and callers use it to record the
// disk number; pDisk is valid only when this returns 0.
int SimDeviceSeam::CheckDisk(OsHandle h, HandleState*& pState, SimDisk*& pDisk) {
  pState = FindHandle(h, HandleKind::Disk);
  if (!pState) return EBADF;
  pDisk = FindDisk(pState->nDiskNumber);
  if (!pDisk || pDisk->bVanished) return ENODEV;
  return 0;
}

// The delay is read under the lock, but the sleep happens after the lock is released, so other
// threads are not held up. An unknown disk, including -1, does not stall.
void SimDeviceSeam::Stall(int nDiskNumber) {
  int nStallMs = 0;
  {
    std::lock_guard lock(m_mutex);
    if (SimDisk* pDisk = FindDisk(nDiskNumber)) nStallMs = pDisk->nStallMs;
  }
  if (nStallMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(nStallMs));
}

// Stalls before the caller takes the lock. A handle that is not an open disk leaves -1, which does
// not stall.
void SimDeviceSeam::StallHandle(OsHandle hDisk) {
  int nDiskNumber = -1;
  {
    std::lock_guard lock(m_mutex);
    if (HandleState* pState = FindHandle(hDisk, HandleKind::Disk)) nDiskNumber = pState->nDiskNumber;
  }
  Stall(nDiskNumber);
}

// ---- contents ----

void SimDeviceSeam::CopyOut(SimDisk& disk, std::uint64_t nOffset, std::uint8_t* pData,
                            std::size_t nBytes) {
  // operator[] creates an empty block map for a disk that has none. Each piece ends at a block
  // boundary, and a written block takes precedence over the pattern, which takes precedence over
  // the fill byte.
  const auto& blocks = m_blocks[disk.nDiskNumber];
  while (nBytes > 0) {
    const std::uint64_t nBlock = nOffset / BLOCK;
    const std::size_t nIn = static_cast<std::size_t>(nOffset % BLOCK);
    // nPart stops at the block boundary. A read that starts 10 bytes before a boundary takes 10
    // bytes from one block and then continues at nIn 0 in the next.
    const std::size_t nPart = std::min(nBytes, BLOCK - nIn);
    if (auto it = blocks.find(nBlock); it != blocks.end()) {
      std::memcpy(pData, it->second.data() + nIn, nPart);
    } else if (disk.bPattern) {
      // The pattern is taken at absolute offsets, so unwritten bytes read the same whatever the
      // chunking.
      for (std::size_t i = 0; i < nPart; ++i) pData[i] = SimPatternByte(nOffset + i);
    } else {
      std::memset(pData, disk.nFillByte, nPart);
    }
    pData += nPart;
    nOffset += nPart;
    nBytes -= nPart;
  }
}

void SimDeviceSeam::CopyIn(SimDisk& disk, std::uint64_t nOffset, const std::uint8_t* pData,
                           std::size_t nBytes) {
  auto& blocks = m_blocks[disk.nDiskNumber];
  while (nBytes > 0) {
    const std::uint64_t nBlock = nOffset / BLOCK;
    const std::size_t nIn = static_cast<std::size_t>(nOffset % BLOCK);
    const std::size_t nPart = std::min(nBytes, BLOCK - nIn);
    auto it = blocks.find(nBlock);
    if (it == blocks.end()) {
      // The first write to a block fills the whole block from what it read before, whether pattern
      // or fill byte. The bytes the write does not cover therefore keep reading as they did.
      std::vector<std::uint8_t> block(BLOCK);
      CopyOut(disk, nBlock * BLOCK, block.data(), BLOCK);
      it = blocks.emplace(nBlock, std::move(block)).first;
    }
    std::memcpy(it->second.data() + nIn, pData, nPart);
    pData += nPart;
    nOffset += nPart;
    nBytes -= nPart;
  }
}

// ---- volumes ----

int SimDeviceSeam::ListDiskDetails(std::map<int, DiskDetails>& details) {
  std::lock_guard lock(m_mutex);
  // The map is cleared first. Vanished disks and disks of zero bytes are left out, as ListVolumes
  // also does.
  details.clear();
  for (const auto& [nNumber, pDisk] : m_disks)
    if (!pDisk->bVanished && pDisk->nBytes != 0) details[nNumber] = pDisk->details;
  return 0;
}

namespace {

// An eventfd per watcher: readable once a test rang, emptied by the read.
class SimDiskWatcher : public DiskWatcher {
public:
  // The watcher and its unregister function each hold a share of the bell, so the bell stays alive
  // for as long as the watcher does.
  SimDiskWatcher(std::shared_ptr<void> pBell, std::function<void(int)> unregister, int fd)
      : m_pBell(std::move(pBell)), m_unregister(std::move(unregister)), m_fd(fd) {}
  ~SimDiskWatcher() override {
    // The fd is taken out of the bell's list before it is closed, so NotifyDisksChanged never
    // writes to a closed fd number.
    m_unregister(m_fd);
    ::close(m_fd);
  }
  SimDiskWatcher(const SimDiskWatcher&) = delete;
  SimDiskWatcher& operator=(const SimDiskWatcher&) = delete;

  int Fd() const override { return m_fd; }
  // A read of a non-blocking eventfd with nothing pending fails with EAGAIN, so this returns
  // false. A successful read resets the count, so several rings before a read count as one pending
  // change.
  bool ChangesPending() override {
    eventfd_t nCount = 0;
    return ::eventfd_read(m_fd, &nCount) == 0 && nCount > 0;
  }

private:
  std::shared_ptr<void> m_pBell;
  std::function<void(int)> m_unregister;
  int m_fd;
};

}  // namespace

std::unique_ptr<DiskWatcher> SimDeviceSeam::WatchDisks() {
  // Non-blocking, so ChangesPending never waits. If the eventfd cannot be made, the caller gets
  // nullptr and no watcher is registered.
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return nullptr;
  // Copied so that the registration below, the unregister function and the watcher all work on the
  // same bell.
  std::shared_ptr<WatcherBell> pBell = m_pBell;
  {
    std::lock_guard lock(pBell->mutex);
    pBell->fds.push_back(fd);
  }
  auto unregister = [pBell](int nFd) {
    std::lock_guard lock(pBell->mutex);
    pBell->fds.erase(std::remove(pBell->fds.begin(), pBell->fds.end(), nFd), pBell->fds.end());
  };
  return std::make_unique<SimDiskWatcher>(pBell, unregister, fd);
}

// Takes the bell's mutex, not m_mutex, and rings every registered watcher once.
void SimDeviceSeam::NotifyDisksChanged() {
  std::lock_guard lock(m_pBell->mutex);
  for (const int fd : m_pBell->fds) ::eventfd_write(fd, 1);
}

// Disks that vanished or have zero bytes give no entries. A volume with nBytes 0 is reported as
// spanning the whole disk.
int SimDeviceSeam::ListVolumes(std::vector<VolumeEntry>& volumes) {
  std::lock_guard lock(m_mutex);
  volumes.clear();
  for (const auto& [nNumber, pDisk] : m_disks) {
    if (pDisk->bVanished || pDisk->nBytes == 0) continue;
    for (const SimVolume& volume : pDisk->volumes)
      volumes.push_back({volume.strName, nNumber, volume.nPartitionNumber, pDisk->nDriveType, pDisk->nBytes,
                         pDisk->nBytesPerSector, pDisk->nMediaType, volume.nStartByte,
                         volume.nBytes != 0 ? volume.nBytes : pDisk->nBytes});
  }
  // Ordered by NaturalLess. The sort is stable, so entries that compare equal keep the order in
  // which they were collected.
  std::stable_sort(volumes.begin(), volumes.end(), [](const VolumeEntry& a, const VolumeEntry& b) {
    return NaturalLess(a.strName, b.strName);
  });
  Record({SimCallKind::ListVolumes, {}});
  return 0;
}

// Checks run in this order: an unknown name gives ENOENT, a volume on a disk other than
// nExpectedDisk gives ENODEV, and then any scripted open error is returned, with EACCES counted as
// a permission refusal. Each attempt is recorded, with -1 as the disk number when no volume is
// found.
int SimDeviceSeam::OpenVolume(int nExpectedDisk, const std::string& strVolume, OsHandle& hVolume) {
  std::lock_guard lock(m_mutex);
  hVolume = NO_HANDLE;
  int nDiskNumber = -1;
  SimVolume* pVolume = FindVolume(strVolume, &nDiskNumber);
  int nError = 0;
  if (!pVolume) {
    nError = ENOENT;
  } else if (nDiskNumber != nExpectedDisk) {
    nError = ENODEV;
  } else if (pVolume->nOpenError != 0) {
    nError = CountPermission(pVolume->nOpenError);
  } else {
    HandleState state;
    state.kind = HandleKind::Volume;
    state.nDiskNumber = nDiskNumber;
    state.strVolume = strVolume;
    hVolume = NewHandle(std::move(state));
  }
  Record({SimCallKind::OpenVolume, strVolume, nDiskNumber, false, 0, 0, 0, nError});
  return nError;
}

// A request on an open volume: refused (EBADF) for a handle that is no open
// volume, otherwise decided by request; recorded either way.
int SimDeviceSeam::VolumeRequest(OsHandle hVolume, SimCallKind kind,
                                 const std::function<int(HandleState&, SimVolume&)>& request) {
  // The volume is looked up by name again, so once its disk has vanished, requests on a handle
  // that is still open get EBADF. The request runs under the lock.
  std::lock_guard lock(m_mutex);
  HandleState* pState = FindHandle(hVolume, HandleKind::Volume);
  SimVolume* pVolume = pState ? FindVolume(pState->strVolume) : nullptr;
  const int nError = pVolume ? request(*pState, *pVolume) : EBADF;
  Record({kind, pState ? pState->strVolume : std::string(), pState ? pState->nDiskNumber : -1,
          false, 0, 0, 0, nError});
  return nError;
}

int SimDeviceSeam::LockVolume(OsHandle hVolume) {
  // Locking again through the handle that already holds the lock succeeds with no change. Scripted
  // refusals are used up first: with nLockRefusals at 2, the first two calls get EBUSY and the
  // third goes on to the real checks.
  return VolumeRequest(hVolume, SimCallKind::LockVolume,
                       [this](HandleState& state, SimVolume& volume) {
    if (state.bLocks) return 0;
    if (volume.nLockRefusals > 0) {
      --volume.nLockRefusals;
      return EBUSY;
    }
    // A mounted volume has to be dismounted first, and a volume locked through another handle or
    // on a disk open for writing gives EBUSY.
    if (volume.bMounted || volume.bLocked || IsHeldForWriting(state.nDiskNumber)) return EBUSY;
    volume.bLocked = true;
    state.bLocks = true;
    return 0;
  });
}

int SimDeviceSeam::DismountVolume(OsHandle hVolume) {
  return VolumeRequest(hVolume, SimCallKind::DismountVolume,
                       [](HandleState&, SimVolume& volume) {
    // The scripted error applies only while the volume is mounted, so dismounting a volume that is
    // not mounted always succeeds.
    if (volume.bMounted && volume.nDismountError != 0) return volume.nDismountError;
    volume.bMounted = false;
    return 0;
  });
}

int SimDeviceSeam::UnlockVolume(OsHandle hVolume) {
  return VolumeRequest(hVolume, SimCallKind::UnlockVolume,
                       [](HandleState& state, SimVolume& volume) {
    // Only the handle that took the lock may release it. A scripted unlock error leaves the volume
    // locked.
    if (!state.bLocks) return EINVAL;
    if (volume.nUnlockError != 0) return volume.nUnlockError;
    volume.bLocked = false;
    state.bLocks = false;
    return 0;
  });
}

// Needs no handle. Every mounted volume without a scripted error is dismounted, and the first
// scripted error is returned: with volume A scripted EBUSY and volume B clean, B ends up
// dismounted and the result is EBUSY.
int SimDeviceSeam::DismountDisk(int nDiskNumber) {
  std::lock_guard lock(m_mutex);
  SimDisk* pDisk = FindDisk(nDiskNumber);
  int nError = 0;
  if (!pDisk || pDisk->bVanished) {
    nError = ENODEV;
  } else {
    for (SimVolume& volume : pDisk->volumes) {
      if (!volume.bMounted) continue;
      if (volume.nDismountError != 0) {
        if (nError == 0) nError = volume.nDismountError;
        continue;
      }
      volume.bMounted = false;
    }
  }
  Record({SimCallKind::DismountDisk, pDisk ? pDisk->strName : std::string(), nDiskNumber, false,
          0, 0, 0, nError});
  return nError;
}

// ---- disks ----

int SimDeviceSeam::OpenDisk(int nDiskNumber, bool bWrite, OsHandle& hDisk) {
  // Stalls before taking the lock, as reads and writes do.
  Stall(nDiskNumber);
  std::lock_guard lock(m_mutex);
  hDisk = NO_HANDLE;
  SimDisk* pDisk = FindDisk(nDiskNumber);
  int nError = 0;
  if (!pDisk || pDisk->bVanished) {
    nError = ENODEV;
  } else if (pDisk->nOpenError != 0) {
    nError = CountPermission(pDisk->nOpenError);
  } else if (bWrite && (IsHeldForWriting(nDiskNumber) ||
                        std::any_of(pDisk->volumes.begin(), pDisk->volumes.end(),
                                    [](const SimVolume& v) { return v.bMounted; }))) {
    // The exclusive claim of the whole disk; the program's own volume locks
    // give way to it.
    nError = EBUSY;
  } else {
    HandleState state;
    state.kind = HandleKind::Disk;
    state.nDiskNumber = nDiskNumber;
    state.bWrite = bWrite;
    hDisk = NewHandle(std::move(state));
  }
  Record({SimCallKind::OpenDisk, pDisk ? pDisk->strName : std::string(), nDiskNumber, bWrite, 0, 0,
          0, nError});
  return nError;
}

int SimDeviceSeam::GetDiskLength(OsHandle hDisk, std::uint64_t& nBytes) {
  std::lock_guard lock(m_mutex);
  // The outputs are zeroed first, so a failed call leaves them at 0.
  nBytes = 0;
  HandleState* pState = nullptr;
  SimDisk* pDisk = nullptr;
  int nError = CheckDisk(hDisk, pState, pDisk);
  if (nError == 0 && pDisk->nLengthError != 0) nError = pDisk->nLengthError;
  if (nError == 0) nBytes = pDisk->nBytes;
  Record({SimCallKind::GetDiskLength, {}, pState ? pState->nDiskNumber : -1, false, 0, 0, 0, nError});
  return nError;
}

// Like GetDiskLength: the handle is checked, then the scripted error, and the outputs stay 0 on
// failure.
int SimDeviceSeam::GetGeometry(OsHandle hDisk, std::uint32_t& nBytesPerSector, int& nMediaType) {
  std::lock_guard lock(m_mutex);
  nBytesPerSector = 0;
  nMediaType = 0;
  HandleState* pState = nullptr;
  SimDisk* pDisk = nullptr;
  int nError = CheckDisk(hDisk, pState, pDisk);
  if (nError == 0 && pDisk->nGeometryError != 0) nError = pDisk->nGeometryError;
  if (nError == 0) {
    nBytesPerSector = pDisk->nBytesPerSector;
    nMediaType = pDisk->nMediaType;
  }
  Record({SimCallKind::GetGeometry, {}, pState ? pState->nDiskNumber : -1, false, 0, 0, 0, nError});
  return nError;
}

int SimDeviceSeam::ReadAt(OsHandle hDisk, std::uint64_t nOffset, void* pData, std::size_t nBytes,
                          std::size_t& nDone) {
  StallHandle(hDisk);
  std::lock_guard lock(m_mutex);
  nDone = 0;
  HandleState* pState = nullptr;
  SimDisk* pDisk = nullptr;
  int nError = CheckDisk(hDisk, pState, pDisk);
  // Vanishing lasts: bVanished stays set, so every later call on this disk's handles gets ENODEV.
  // A scripted read failure is likewise never used up.
  if (nError == 0 && Covers(nOffset, nBytes, pDisk->nVanishAt)) {
    pDisk->bVanished = true;
    nError = ENODEV;
  }
  if (nError == 0 && Covers(nOffset, nBytes, pDisk->nReadFailAt)) nError = pDisk->nReadError;
  if (nError == 0) {
    // A read that reaches past the end is cut there without an error. On a disk of 1000 bytes, 512
    // bytes read at 900 give nDone 100, and a read at 1000 or beyond gives 0. A short read at 950
    // would cut that read to 50 once.
    const std::uint64_t nEnd = std::min(pDisk->nBytes, pDisk->nEndsAt);
    std::size_t nAvailable =
        nOffset >= nEnd ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(nBytes, nEnd - nOffset));
    if (pDisk->nShortReadAt != SIM_NEVER && pDisk->nShortReadAt > nOffset &&
        pDisk->nShortReadAt - nOffset < nAvailable) {
      nAvailable = static_cast<std::size_t>(pDisk->nShortReadAt - nOffset);
      pDisk->nShortReadAt = SIM_NEVER;
    }
    CopyOut(*pDisk, nOffset, static_cast<std::uint8_t*>(pData), nAvailable);
    // Applied after the copy, so the noise changes only the caller's buffer and never the stored
    // contents.
    Unsteady(*pDisk, nOffset, static_cast<std::uint8_t*>(pData), nAvailable);
    nDone = nAvailable;
  }
  Record({SimCallKind::ReadAt, {}, pState ? pState->nDiskNumber : -1, false, nOffset, nBytes, nDone,
          nError});
  return nError;
}

namespace {

// Whether a direct write keeps to what a device takes past the kernel's
// cache: whole sectors, from memory aligned to the sector size.
bool DirectFits(const SimDisk& disk, std::uint64_t nOffset, const void* pData, std::size_t nBytes) {
  // Example with 512-byte sectors: offset 1024 with 4096 bytes from a buffer aligned to 512 fits,
  // while offset 1000 or 4000 bytes does not.
  if (disk.bDirectWritesFail) return false;
  const std::uint64_t nBps = disk.nBytesPerSector;
  return nOffset % nBps == 0 && nBytes % nBps == 0 && reinterpret_cast<std::uintptr_t>(pData) % nBps == 0;
}

}  // namespace

int SimDeviceSeam::WriteAt(OsHandle hDisk, std::uint64_t nOffset, const void* pData,
                           std::size_t nBytes, std::size_t& nDone) {
  StallHandle(hDisk);
  std::lock_guard lock(m_mutex);
  nDone = 0;
  HandleState* pState = nullptr;
  SimDisk* pDisk = nullptr;
  int nError = CheckDisk(hDisk, pState, pDisk);
  // Checks run in this order: handle, handle opened only for reading (EBADF), write protection
  // (EROFS), a write above nMaxWriteBytes (EIO), a direct write that does not fit (EINVAL), and
  // vanishing. Each of these writes nothing.
  if (nError == 0 && !pState->bWrite) nError = EBADF;
  if (nError == 0 && pDisk->bWriteProtected) nError = EROFS;
  if (nError == 0 && pDisk->nMaxWriteBytes != 0 && nBytes > pDisk->nMaxWriteBytes) nError = EIO;
  if (nError == 0 && pState->bDirect && !DirectFits(*pDisk, nOffset, pData, nBytes)) nError = EINVAL;
  if (nError == 0 && Covers(nOffset, nBytes, pDisk->nVanishAt)) {
    pDisk->bVanished = true;
    nError = ENODEV;
  }
  if (nError == 0) {
    std::uint64_t nStop = nOffset + nBytes;
    const std::uint64_t nEnd = std::min(pDisk->nBytes, pDisk->nEndsAt);
    // Writes past the end are cut there with ENOSPC. With the end at 1000, 200 bytes written at
    // 900 give nDone 100. A write starting at 1200 keeps nStop at 1200 and so writes 0 bytes.
    if (nStop > nEnd) {
      nStop = std::max(nOffset, nEnd);
      nError = ENOSPC;
    }
    // A scripted write failure at or before the cut replaces ENOSPC. With the failure at 950 in
    // the example above, nDone is 50 and nWriteError is returned.
    if (Covers(nOffset, nBytes, pDisk->nWriteFailAt) && pDisk->nWriteFailAt <= nStop) {
      nStop = pDisk->nWriteFailAt;
      nError = pDisk->nWriteError;
    }
    nDone = static_cast<std::size_t>(nStop - nOffset);
    // The bytes before the failure are stored, as a device that fails partway through a write
    // would leave them.
    CopyIn(*pDisk, nOffset, static_cast<const std::uint8_t*>(pData), nDone);
  }
  Record({SimCallKind::WriteAt, {}, pState ? pState->nDiskNumber : -1, true, nOffset, nBytes, nDone,
          nError});
  return nError;
}

// A request on an open disk that moves no data and fails only as scripted.
int SimDeviceSeam::DiskRequest(OsHandle hDisk, SimCallKind kind, int SimDisk::*pnScriptedError) {
  std::lock_guard lock(m_mutex);
  HandleState* pState = nullptr;
  SimDisk* pDisk = nullptr;
  int nError = CheckDisk(hDisk, pState, pDisk);
  if (nError == 0) nError = pDisk->*pnScriptedError;
  Record({kind, {}, pState ? pState->nDiskNumber : -1, false, 0, 0, 0, nError});
  return nError;
}

int SimDeviceSeam::Flush(OsHandle hDisk) {
  // A flush stalls like reads and writes do, while DropCache does not.
  StallHandle(hDisk);
  return DiskRequest(hDisk, SimCallKind::Flush, &SimDisk::nFlushError);
}

int SimDeviceSeam::DropCache(OsHandle hDisk) {
  return DiskRequest(hDisk, SimCallKind::DropCache, &SimDisk::nDropCacheError);
}

int SimDeviceSeam::SetDirectWrites(OsHandle hDisk, bool bDirect) {
  std::lock_guard lock(m_mutex);
  HandleState* pState = nullptr;
  SimDisk* pDisk = nullptr;
  int nError = CheckDisk(hDisk, pState, pDisk);
  // The handle's mode changes only on success. The record's write flag holds bDirect.
  if (nError == 0) nError = pDisk->nDirectError;
  if (nError == 0) pState->bDirect = bDirect;
  Record({SimCallKind::SetDirectWrites, {}, pState ? pState->nDiskNumber : -1, bDirect, 0, 0, 0, nError});
  return nError;
}

// Needs no handle. Success marks the disk vanished, so its handles then get ENODEV and its volumes
// are no longer found. A reason is given only with a scripted failure.
int SimDeviceSeam::PowerOffDisk(int nDiskNumber, std::string& strReason) {
  std::lock_guard lock(m_mutex);
  strReason.clear();
  const auto it = m_disks.find(nDiskNumber);
  int nError = 0;
  if (it == m_disks.end() || it->second->bVanished) {
    nError = ENODEV;
  } else if (it->second->nPowerOffError != 0) {
    nError = it->second->nPowerOffError;
    strReason = it->second->strPowerOffReason;
  } else {
    it->second->bVanished = true;
  }
  Record({SimCallKind::PowerOffDisk, {}, nDiskNumber, false, 0, 0, 0, nError});
  return nError;
}

int SimDeviceSeam::RereadPartitions(OsHandle hDisk) {
  return DiskRequest(hDisk, SimCallKind::RereadPartitions, &SimDisk::nRereadError);
}

// ---- image files ----

int SimDeviceSeam::GetFileStatus(const std::string& strPath, FileStatus& status) {
  std::lock_guard lock(m_mutex);
  const int nError = m_files.GetFileStatus(strPath, status);
  Record({SimCallKind::GetFileStatus, strPath, -1, false, 0, 0, 0, nError});
  return nError;
}

int SimDeviceSeam::OpenFile(const std::string& strPath, FileMode mode, OsHandle& hFile) {
  std::lock_guard lock(m_mutex);
  hFile = NO_HANDLE;
  // The faults are copied into the handle here, so later changes to m_fileFaults do not affect
  // this open file.
  const SimFileFaults faults =
      m_fileFaults.count(strPath) ? m_fileFaults[strPath] : SimFileFaults{};
  OsHandle hReal = NO_HANDLE;
  int nError = faults.nOpenError;
  FileStatus status;
  // An old image that the system would not let go of.
  if (nError == 0 && mode == FileMode::CreateAlways && faults.nRemoveError != 0 &&
      m_files.GetFileStatus(strPath, status) == 0 && (status.bExists || status.bLink))
    nError = faults.nRemoveError;
  if (nError == 0) nError = m_files.OpenFile(strPath, mode, hReal);
  if (nError == 0) {
    HandleState state;
    state.kind = HandleKind::File;
    state.hFile = hReal;
    state.strPath = strPath;
    // Only a CreateAlways open counts as a writing handle.
    state.bWrite = mode == FileMode::CreateAlways;
    state.faults = faults;
    hFile = NewHandle(std::move(state));
  }
  Record({SimCallKind::OpenFile, strPath, -1, mode == FileMode::CreateAlways, 0, 0, 0, nError});
  return nError;
}

int SimDeviceSeam::ReadFile(OsHandle hFile, void* pData, std::size_t nBytes, std::size_t& nDone) {
  std::lock_guard lock(m_mutex);
  nDone = 0;
  HandleState* pState = FindHandle(hFile, HandleKind::File);
  if (!pState) {
    Record({SimCallKind::ReadFile, {}, -1, false, 0, nBytes, 0, EBADF});
    return EBADF;
  }
  // The seam keeps the read position itself and advances it by what m_files actually read. It
  // relies on the real handle moving the same way.
  const std::uint64_t nPosition = pState->nPosition;
  std::size_t nAsk = nBytes;
  const int nFault = ScriptedReadFault(pState->faults, nPosition, nBytes, nAsk);
  int nError = m_files.ReadFile(pState->hFile, pData, nAsk, nDone);
  pState->nPosition += nDone;
  // The fault is given only when the whole shortened request arrived. If the real file ends
  // sooner, its short result stands. At position 0, reading 4096 bytes with the failure at 1000
  // returns 1000 bytes and nReadError.
  if (nError == 0 && nDone == nAsk) nError = nFault;
  Record({SimCallKind::ReadFile, pState->strPath, -1, false, nPosition, nBytes, nDone, nError});
  return nError;
}

int SimDeviceSeam::WriteFile(OsHandle hFile, const void* pData, std::size_t nBytes,
                             std::size_t& nDone) {
  std::lock_guard lock(m_mutex);
  nDone = 0;
  HandleState* pState = FindHandle(hFile, HandleKind::File);
  if (!pState) {
    Record({SimCallKind::WriteFile, {}, -1, true, 0, nBytes, 0, EBADF});
    return EBADF;
  }
  const std::uint64_t nPosition = pState->nPosition;
  std::size_t nAsk = nBytes;
  int nFault = 0;
  // The bytes before the scripted failure are written. The scripted error replaces success only,
  // so a real error from m_files is passed on instead.
  if (Covers(nPosition, nBytes, pState->faults.nWriteFailAt)) {
    nAsk = static_cast<std::size_t>(pState->faults.nWriteFailAt - nPosition);
    nFault = pState->faults.nWriteError;
  }
  int nError = m_files.WriteFile(pState->hFile, pData, nAsk, nDone);
  pState->nPosition += nDone;
  if (nError == 0) nError = nFault;
  Record({SimCallKind::WriteFile, pState->strPath, -1, true, nPosition, nBytes, nDone, nError});
  return nError;
}

int SimDeviceSeam::GetFileSize(OsHandle hFile, std::uint64_t& nBytes) {
  std::lock_guard lock(m_mutex);
  nBytes = 0;
  HandleState* pState = FindHandle(hFile, HandleKind::File);
  // Returns EBADF for a handle that is not an open file.
  const int nError = pState ? m_files.GetFileSize(pState->hFile, nBytes) : EBADF;
  Record({SimCallKind::GetFileSize, pState ? pState->strPath : std::string(), -1, false, 0, 0, 0,
          nError});
  return nError;
}

// Positioned reads meet the same scripted faults as sequential ones, by
// file offset.
int SimDeviceSeam::ReadFileAt(OsHandle hFile, std::uint64_t nOffset, void* pData, std::size_t nBytes,
                              std::size_t& nDone) {
  // Does not use or move the sequential position kept for ReadFile.
  std::lock_guard lock(m_mutex);
  nDone = 0;
  HandleState* pState = FindHandle(hFile, HandleKind::File);
  if (!pState) {
    Record({SimCallKind::ReadFileAt, {}, -1, false, nOffset, nBytes, 0, EBADF});
    return EBADF;
  }
  std::size_t nAsk = nBytes;
  const int nFault = ScriptedReadFault(pState->faults, nOffset, nBytes, nAsk);
  int nError = m_files.ReadFileAt(pState->hFile, nOffset, pData, nAsk, nDone);
  if (nError == 0 && nDone == nAsk) nError = nFault;
  Record({SimCallKind::ReadFileAt, pState->strPath, -1, false, nOffset, nBytes, nDone, nError});
  return nError;
}

int SimDeviceSeam::WriteFileAt(OsHandle hFile, std::uint64_t nOffset, const void* pData,
                               std::size_t nBytes, std::size_t& nDone) {
  std::lock_guard lock(m_mutex);
  nDone = 0;
  HandleState* pState = FindHandle(hFile, HandleKind::File);
  if (!pState) {
    Record({SimCallKind::WriteFileAt, {}, -1, true, nOffset, nBytes, 0, EBADF});
    return EBADF;
  }
  std::size_t nAsk = nBytes;
  int nFault = 0;
  // The same cut as in WriteFile, taken at nOffset rather than at the handle's position.
  if (Covers(nOffset, nBytes, pState->faults.nWriteFailAt)) {
    nAsk = static_cast<std::size_t>(pState->faults.nWriteFailAt - nOffset);
    nFault = pState->faults.nWriteError;
  }
  int nError = m_files.WriteFileAt(pState->hFile, nOffset, pData, nAsk, nDone);
  if (nError == 0) nError = nFault;
  Record({SimCallKind::WriteFileAt, pState->strPath, -1, true, nOffset, nBytes, nDone, nError});
  return nError;
}

// A size beyond the scripted write fault is refused like a write there.
int SimDeviceSeam::SetFileSize(OsHandle hFile, std::uint64_t nBytes) {
  std::lock_guard lock(m_mutex);
  HandleState* pState = FindHandle(hFile, HandleKind::File);
  int nError = pState ? 0 : EBADF;
  // With the failure at 1000, a size of 1000 is allowed and 1001 is refused. Sizes are checked
  // this way whether the file grows or shrinks.
  if (nError == 0 && pState->faults.nWriteFailAt != SIM_NEVER && nBytes > pState->faults.nWriteFailAt)
    nError = pState->faults.nWriteError;
  if (nError == 0) nError = m_files.SetFileSize(pState->hFile, nBytes);
  Record({SimCallKind::SetFileSize, pState ? pState->strPath : std::string(), -1, true, nBytes, 0, 0,
          nError});
  return nError;
}

int SimDeviceSeam::CommitFile(OsHandle hFile) {
  std::lock_guard lock(m_mutex);
  auto it = m_handles.find(hFile);
  if (it == m_handles.end() || it->second.kind != HandleKind::File) {
    Record({SimCallKind::CommitFile, {}, -1, false, 0, 0, 0, EBADF});
    return EBADF;
  }
  const HandleState state = it->second;
  // The handle is removed before committing, so even a failed commit closes it, and a later Close
  // gets EBADF. A scripted sync error takes precedence over a close error, and both apply only
  // when the real commit succeeded.
  m_handles.erase(it);
  int nError = m_files.CommitFile(state.hFile);
  if (nError == 0) nError = state.faults.nSyncError;
  if (nError == 0) nError = state.faults.nCloseError;
  Record({SimCallKind::CommitFile, state.strPath, -1, true, 0, 0, 0, nError});
  return nError;
}

int SimDeviceSeam::RenameFile(const std::string& strFrom, const std::string& strTo) {
  std::lock_guard lock(m_mutex);
  const int nError = m_files.RenameFile(strFrom, strTo);
  // Both names go into one recorded target, with an arrow between them.
  Record({SimCallKind::RenameFile, strFrom + " -> " + strTo, -1, true, 0, 0, 0, nError});
  return nError;
}

int SimDeviceSeam::RemoveFile(const std::string& strPath) {
  std::lock_guard lock(m_mutex);
  const int nError = m_files.RemoveFile(strPath);
  Record({SimCallKind::RemoveFile, strPath, -1, true, 0, 0, 0, nError});
  return nError;
}

// ---- block devices by path ----

int SimDeviceSeam::FindBlockDevice(const std::string& strPath, BlockDevice& device) {
  std::lock_guard lock(m_mutex);
  device = BlockDevice{};
  // Only paths under /dev/ are looked up by the name that follows. A later match replaces an
  // earlier one, so a partition volume with the same name as its disk wins. Volumes numbered 0 or
  // below are not taken as partitions. The call is not recorded.
  const std::string strName = strPath.rfind("/dev/", 0) == 0 ? strPath.substr(5) : std::string();
  int nError = ENOENT;
  for (const auto& [nNumber, pDisk] : m_disks) {
    if (pDisk->bVanished) continue;
    if (pDisk->strName == strName) {
      device = BlockDevice{strName, nNumber, false};
      nError = 0;
    }
    for (const SimVolume& volume : pDisk->volumes) {
      if (volume.strName != strName || volume.nPartitionNumber <= 0) continue;
      device = BlockDevice{strName, nNumber, true};
      nError = 0;
    }
  }
  return nError;
}

int SimDeviceSeam::DescribeDisk(int nDiskNumber, DiskFacts& facts) {
  std::lock_guard lock(m_mutex);
  facts = DiskFacts{};
  SimDisk* pDisk = FindDisk(nDiskNumber);
  // A vanished disk is described as absent, and the facts stay at their defaults.
  if (!pDisk || pDisk->bVanished) return ENODEV;
  facts = DiskFacts{pDisk->strName, pDisk->nBytes, pDisk->strModel, pDisk->details};
  return 0;
}

int SimDeviceSeam::DisksOfFile(const std::string& strPath, std::vector<int>& disks) {
  std::lock_guard lock(m_mutex);
  disks.clear();
  // The disk comes only from the scripted nOnDisk, where a negative number means none. The call
  // always succeeds.
  if (auto it = m_fileFaults.find(strPath); it != m_fileFaults.end() && it->second.nOnDisk >= 0)
    disks.push_back(it->second.nOnDisk);
  return 0;
}

// ---- common ----

void SimDeviceSeam::Close(OsHandle h) {
  std::lock_guard lock(m_mutex);
  auto it = m_handles.find(h);
  if (it == m_handles.end()) {
    Record({SimCallKind::Close, {}, -1, false, 0, 0, 0, EBADF});
    return;
  }
  HandleState& state = it->second;
  std::string strTarget = state.kind == HandleKind::File ? state.strPath : state.strVolume;
  // Closing the handle that locked a volume releases that lock, even when it was never unlocked.
  if (state.kind == HandleKind::Volume && state.bLocks) {
    if (SimVolume* pVolume = FindVolume(state.strVolume)) pVolume->bLocked = false;
  }
  if (state.kind == HandleKind::File) m_files.Close(state.hFile);
  if (state.kind == HandleKind::Disk) {
    // A disk handle is recorded by its disk's name, a file handle by its path and a volume handle
    // by its volume name.
    if (SimDisk* pDisk = FindDisk(state.nDiskNumber)) strTarget = pDisk->strName;
  }
  // Copied before the erase, which destroys the state that the reference points to.
  const int nDiskNumber = state.nDiskNumber;
  m_handles.erase(it);
  Record({SimCallKind::Close, strTarget, nDiskNumber, false, 0, 0, 0, 0});
}

// Passed on to m_files without taking the lock.
std::string SimDeviceSeam::ErrorText(int nError) { return m_files.ErrorText(nError); }

// Counts the EACCES open errors given by OpenVolume and OpenDisk.
unsigned SimDeviceSeam::PermissionRefusals() {
  std::lock_guard lock(m_mutex);
  return m_nPermissionRefusals;
}
