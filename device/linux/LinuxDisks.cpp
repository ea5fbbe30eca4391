#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "device/FullTransfer.h"
#include "device/linux/LinuxDeviceSeam.h"
#include "device/linux/LinuxRightsService.h"
#include "device/linux/LinuxSysfs.h"
#include "device/linux/PosixRequest.h"
#include "device/linux/UdisksAnswers.h"

namespace {

// The kernel refuses a write to a write-protected disk with EPERM, whose text
// ("Operation not permitted") sends the user looking for a permission
// problem; the card's protection is what refused it.
int WriteError(int fd, int nError) {
  if (nError != EPERM) return nError;
  int nReadOnly = 0;
  if (::ioctl(fd, BLKROGET, &nReadOnly) == 0 && nReadOnly != 0) return EROFS;
  return nError;
}

}  // namespace

int LinuxDeviceSeam::OpenDisk(int nDiskNumber, bool bWrite, OsHandle& hDisk) {
  hDisk = NO_HANDLE;
  ForgetRightsOutcome();
  const std::string strDisk = m_sysfs.DiskNameBySeq(nDiskNumber);
  // The number belonged to a disk that is gone (unplugged, swapped, or its
  // medium changed): nothing else may be opened in its place.
  if (strDisk.empty()) return ENODEV;

  std::unique_lock lock(m_mutex);
  std::vector<OsHandle> released;
  if (bWrite) released = ReleaseVolumeLocks(nDiskNumber);
  const int nFlags = bWrite ? (O_RDWR | O_EXCL) : O_RDONLY;
  int fd = NO_HANDLE;
  int nError = OpenCounted("/dev/" + strDisk, nFlags, fd);
  if (NeedsRightsService(nError)) {
    // The same open is asked of udisks2. Its password prompt may stay up for
    // minutes while the window's events run, and they may call the seam.
    lock.unlock();
    nError = OpenThroughRightsService(strDisk, nFlags | O_CLOEXEC, nError, fd);
    lock.lock();
  }
  dev_t dev = 0;
  if (nError == 0) nError = DeviceOfHandle(fd, dev);
  // The name could have passed to another disk between the look-up and the
  // open; the device we hold must still carry the number.
  if (nError == 0 && m_sysfs.DiskSeqOfDevice(dev) != nDiskNumber) nError = ENODEV;
  if (nError != 0) {
    if (fd != NO_HANDLE) ::close(fd);
    RetakeVolumeLocks(released);
    return nError;
  }
  for (const OsHandle hVolume : released) {
    if (auto it = m_volumes.find(hVolume); it != m_volumes.end()) it->second.hHolder = fd;
  }
  // The engines read ahead themselves, in requests of their own size. The
  // kernel's read-ahead would add requests nobody waits for, and on a card
  // that stalls every request the last close waits for all of them.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  hDisk = fd;
  return 0;
}

int LinuxDeviceSeam::GetDiskLength(OsHandle hDisk, std::uint64_t& nBytes) {
  nBytes = 0;
  std::uint64_t nLength = 0;
  if (::ioctl(hDisk, BLKGETSIZE64, &nLength) != 0) return errno;
  nBytes = nLength;
  return 0;
}

int LinuxDeviceSeam::GetGeometry(OsHandle hDisk, std::uint32_t& nBytesPerSector, int& nMediaType) {
  nBytesPerSector = 0;
  nMediaType = 0;
  int nSectorSize = 0;
  if (::ioctl(hDisk, BLKSSZGET, &nSectorSize) != 0) return errno;
  dev_t dev = 0;
  if (const int nError = DeviceOfHandle(hDisk, dev); nError != 0) return nError;
  nBytesPerSector = static_cast<std::uint32_t>(nSectorSize);
  nMediaType = MediaTypeOfDriveType(m_sysfs.DriveTypeOfDevice(dev));
  return 0;
}

int LinuxDeviceSeam::ReadAt(OsHandle hDisk, std::uint64_t nOffset, void* pData, std::size_t nBytes,
                            std::size_t& nDone) {
  auto* pBytes = static_cast<char*>(pData);
  return ReadFully(nBytes, nDone, [&](std::size_t nAt, std::size_t nAsk, std::size_t& nMoved) {
    return PosixRequest(::pread(hDisk, pBytes + nAt, nAsk, static_cast<off_t>(nOffset + nAt)), nMoved);
  });
}

int LinuxDeviceSeam::WriteAt(OsHandle hDisk, std::uint64_t nOffset, const void* pData,
                             std::size_t nBytes, std::size_t& nDone) {
  const auto* pBytes = static_cast<const char*>(pData);
  return WriteFully(nBytes, nDone, [&](std::size_t nAt, std::size_t nAsk, std::size_t& nMoved) {
    const int nError =
        PosixRequest(::pwrite(hDisk, pBytes + nAt, nAsk, static_cast<off_t>(nOffset + nAt)), nMoved);
    return nError == 0 ? 0 : WriteError(hDisk, nError);
  });
}

int LinuxDeviceSeam::Flush(OsHandle hDisk) { return ::fsync(hDisk) == 0 ? 0 : errno; }

int LinuxDeviceSeam::SetDirectWrites(OsHandle hDisk, bool bDirect) {
  const int nFlags = ::fcntl(hDisk, F_GETFL);
  if (nFlags == -1) return errno;
  const int nWanted = bDirect ? (nFlags | O_DIRECT) : (nFlags & ~O_DIRECT);
  if (nWanted != nFlags && ::fcntl(hDisk, F_SETFL, nWanted) == -1) return errno;
  return 0;
}

int LinuxDeviceSeam::DropCache(OsHandle hDisk) {
  // BLKFLSBUF writes back and drops the buffer cache but needs CAP_SYS_ADMIN;
  // the advice drops what is clean and needs nothing.
  if (::ioctl(hDisk, BLKFLSBUF, 0) == 0) return 0;
  return ::posix_fadvise(hDisk, 0, 0, POSIX_FADV_DONTNEED);
}

int LinuxDeviceSeam::RereadPartitions(OsHandle hDisk) {
  dev_t dev = 0;
  if (const int nError = DeviceOfHandle(hDisk, dev); nError != 0) return nError;
  {
    // Our own open partitions (the locked volume) would make the kernel
    // refuse; they are about to be replaced anyway.
    std::lock_guard lock(m_mutex);
    ReleasePartitions(m_sysfs.DiskSeqOfDevice(dev));
  }
  if (::ioctl(hDisk, BLKRRPART) == 0) return 0;
  // A device that cannot hold partitions (a loop device set up without
  // partition scanning) has no table to read again.
  return errno == EINVAL ? 0 : errno;
}
